#include "base/error.h"

#include <cstdio>

namespace tw {

Error::Error(const std::string& message) : std::runtime_error(message) {}

Error::Error(const std::string& message, std::string cause)
    : std::runtime_error(message), cause_(std::move(cause)) {}

void log_diagnostic(const std::string& text) {
    std::fprintf(stderr, "[Tanglewick] %s\n", text.c_str());
}

}  // namespace tw
