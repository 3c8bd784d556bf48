#pragma once
// The operating system's own words for a failure, which file and process
// errors carry as their user's text.
#include <string>

namespace tw {

// The system's description of an errno value ("No such file or directory").
std::string os_error_text(int error_number);

}  // namespace tw
