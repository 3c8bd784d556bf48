#pragma once
// One person of an address header: a display name (possibly empty) and an
// address, both trimmed, never both empty. The shared display record.
#include "records/display.h"

namespace tw::content {

using Address = tw::records::Address;

}  // namespace tw::content
