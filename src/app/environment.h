#pragma once
// Reading the process environment through a seam, so that the start-up's
// rules can be checked against tables of environments.
#include <functional>
#include <optional>
#include <string>

namespace tw::app {

// The value of a variable, or nothing when it is not set.
using Environment = std::function<std::optional<std::string>(const char* name)>;

// The process's own environment.
Environment process_environment();

// True when the text is valid UTF-8.
bool is_unicode(const std::string& text);

}  // namespace tw::app
