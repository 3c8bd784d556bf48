#pragma once
// The one error type of the program. Its message is written for the user and
// is what a page, the remote API or a status line shows; the optional cause
// is the underlying diagnostic, which goes to standard error only.
#include <stdexcept>
#include <string>

namespace tw {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message);
    Error(const std::string& message, std::string cause);

    // The user's text: the top-level message only, never the chain.
    const char* message() const noexcept { return what(); }
    // The wrapped diagnostic (a library's own text), possibly empty.
    const std::string& cause() const noexcept { return cause_; }

private:
    std::string cause_;
};

// Writes one diagnostic line, "[Tanglewick] <text>", to standard error.
void log_diagnostic(const std::string& text);

}  // namespace tw
