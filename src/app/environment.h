#pragma once
// The environment seam of the start-up (see base/environment.h).
#include <string>

#include "base/environment.h"

namespace tw::app {

using tw::Environment;
using tw::process_environment;

// True when the text is valid UTF-8.
bool is_unicode(const std::string& text);

}  // namespace tw::app
