#pragma once
// Fresh names for one build or one staging folder.
#include <string>

namespace tw::content {

// A new random version-4 UUID as 32 lower-case hexadecimal digits, without
// hyphens.
std::string new_uuid_hex();

}  // namespace tw::content
