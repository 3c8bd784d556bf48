/*
 * Tidies an account form in place, then throws at the first rule it breaks. Run
 * normalise_account_input before check_account_input: the checks read the fields as they stand, so
 * the trimmed values and the fallbacks for a blank sign-in name or label must already be there.
 */
#include "service/account_input.h"

#include <string>

#include "base/error.h"
#include "base/utf8.h"
#include "base/white_space.h"
#include "content/smtp/loopback_host.h"

namespace tw::service {
namespace {

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Within the length limit and free of C0 and C1 controls (a tab or a line
// break would end up in a header).
bool acceptable_text(std::string_view text) {
    if (text.size() > kMaxAccountTextBytes) return false;
    for (std::size_t at = 0; at < text.size();) {
        char32_t c = 0;
        // The step is what decode_one returns, so whole characters are tested, not bytes: the C1
        // control U+0085 is C2 85 in UTF-8.
        at += utf8::decode_one(text, at, c);
        if (utf8::is_control(c)) return false;
    }
    return true;
}

void trim_in_place(std::string& text) { text = std::string(trim(text)); }

}  // namespace

void normalise_account_input(records::AccountInput& input) {
    trim_in_place(input.email);
    trim_in_place(input.imap_host);
    trim_in_place(input.smtp_host);
    // The address is already trimmed here, so a blank sign-in name or label takes it without stray
    // spaces.
    if (trim(input.username).empty()) input.username = input.email;
    if (trim(input.name).empty()) input.name = input.email;
}

void check_account_input(const records::AccountInput& input) {
    if (input.email.find('@') == std::string::npos) throw Error(kEnterEmailText);
    if (!valid_host_text(input.imap_host) || !valid_host_text(input.smtp_host)) throw Error(kServerNamesText);
    if (input.imap_port == 0 || input.smtp_port == 0) throw Error(kEnterPortsText);
    if (input.imap_security != "starttls" && input.imap_security != "tls") throw Error(kIncomingSecurityText);
    // Unencrypted sending passes only towards this computer itself: "none" is accepted with a
    // loopback host and refused with another.
    const bool plain_allowed = input.smtp_security == "none" && content::is_loopback_host(input.smtp_host);
    if (input.smtp_security != "tls" && input.smtp_security != "starttls" && !plain_allowed)
        throw Error(kOutgoingSecurityText);
    if (!valid_colour(input.color)) throw Error(kPickColourText);
    for (const std::string* text : {&input.name, &input.email, &input.display_name, &input.username}) {
        if (!acceptable_text(*text)) throw Error(kNameLinesText);
    }
}

bool valid_colour(std::string_view colour) {
    if (colour.size() != 7 || colour[0] != '#') return false;
    for (const char c : colour.substr(1)) {
        if (!is_hex_digit(c)) return false;
    }
    return true;
}

}  // namespace tw::service
