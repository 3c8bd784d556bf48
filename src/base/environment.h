#pragma once
// Reading the process environment through a seam, so that start-up rules can
// be checked against tables of environments.
#include <functional>
#include <optional>
#include <string>

namespace tw {

// The value of a variable, or nothing when it is not set.
using Environment = std::function<std::optional<std::string>(const char* name)>;

// The process's own environment, read at each call.
Environment process_environment();

}  // namespace tw
