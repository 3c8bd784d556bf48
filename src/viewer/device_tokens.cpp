/*
 * Keeps the device tokens of remembered sign-ins in the secret store. Reading, writing and
 * deleting build the same entry from service name, Host, port and address, so a token is found
 * again only with the values it was stored under. Store errors become a diagnostic and an empty or
 * false result.
 */
#include "viewer/device_tokens.h"

#include <cstdlib>

#include "base/error.h"
#include "base/white_space.h"
#include "viewer/viewer_dirs.h"

namespace tw::viewer {

std::string token_service_name() {
    return std::getenv(kRemoteDirVariable) != nullptr ? "Tanglewick Remote-test" : "Tanglewick Remote";
}

store::SecretEntry token_entry(std::string_view host, std::uint16_t port, std::string_view email) {
    return store::SecretEntry{token_service_name(),
                              std::string(host) + ":" + std::to_string(port) + "/" + std::string(trim(email))};
}

std::optional<std::string> read_device_token(std::string_view host, std::uint16_t port, std::string_view email) {
    try {
        std::optional<SecretText> token = store::read_entry(token_entry(host, port, email));
        // An absent entry is normal and leaves no diagnostic, unlike a failed read.
        if (!token) return std::nullopt;
        return std::string(token->view());
    } catch (const Error& error) {
        log_diagnostic(std::string("a remembered sign-in could not be read: ") + error.message());
        return std::nullopt;
    }
}

bool remember_device_token(std::string_view host, std::uint16_t port, std::string_view email,
                           std::string_view token) {
    try {
        store::write_entry(token_entry(host, port, email), token);
        return true;
    } catch (const Error& error) {
        log_diagnostic(std::string("a sign-in could not be remembered: ") + error.message());
        return false;
    }
}

void delete_device_token(std::string_view host, std::uint16_t port, std::string_view email) noexcept {
    try {
        store::delete_entry(token_entry(host, port, email));
    } catch (const std::exception& error) {
        // Catches std::exception, not just Error, because an exception leaving a noexcept function
        // ends the program.
        log_diagnostic(std::string("a remembered sign-in could not be forgotten: ") + error.what());
    }
}

}  // namespace tw::viewer
