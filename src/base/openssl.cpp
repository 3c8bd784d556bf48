#include "base/openssl.h"

#include <cstdlib>

#include <openssl/err.h>

#include "base/error.h"

namespace tw::ossl {

std::string take_error_text() {
    std::string text;
    while (unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.empty()) text += "; ";
        text += buffer;
    }
    return text;
}

void abort_with_error_text(std::string_view before, std::string_view after) {
    log_diagnostic(std::string(before) + take_error_text() + std::string(after));
    std::abort();
}

}  // namespace tw::ossl
