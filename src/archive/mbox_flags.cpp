/*
 * Reads a message's state from its header lines and trims its trailing empty lines on the way.
 * Header lookups answer views into the message, so they hold only while its text is left alone.
 */
#include "archive/mbox_flags.h"

#include <charconv>
#include <cstdint>

#include "base/ascii_text.h"
#include "content/names/attachment_names.h"

namespace tw::archive {
namespace {

constexpr std::string_view ascii_blanks = " \t\r\n\f\v";

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(ascii_blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(ascii_blanks) - first + 1);
}

std::optional<std::uint32_t> hexadecimal_u32(std::string_view text) {
    // std::from_chars accepts no leading plus sign, so one is taken off first.
    if (text.starts_with('+')) text.remove_prefix(1);
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // The whole text must be digits that fit 32 bits: "0001 x" or nine significant digits give no
    // value.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::string_view> mbox_header_value(std::string_view message, std::string_view name) {
    const std::string wanted = ascii_lowercase(name);
    // The header block ends at the first empty line, found as two line feeds in a row, so line
    // ends must be LF already. Without an empty line the whole message is searched.
    std::string_view block = message.substr(0, message.find("\n\n"));
    while (!block.empty()) {
        const std::size_t lf = block.find('\n');
        const std::string_view line = block.substr(0, lf);
        block = lf == std::string_view::npos ? std::string_view() : block.substr(lf + 1);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && ascii_lowercase(line.substr(0, colon)) == wanted)
            return trimmed(line.substr(colon + 1));
    }
    return std::nullopt;
}

MboxFlags mbox_message_flags(std::string& message) {
    while (message.ends_with("\n\n")) message.pop_back();
    MboxFlags flags;
    if (const auto mozilla = mbox_header_value(message, "X-Mozilla-Status")) {
        if (const auto bits = hexadecimal_u32(*mozilla)) {
            // The value "0009" is 1 + 8: read and marked deleted, not flagged.
            flags.seen = (*bits & 0x0001u) != 0;
            flags.flagged = (*bits & 0x0004u) != 0;
            flags.skipped = (*bits & 0x0008u) != 0;
            // A readable value settles all three flags and "Status" is not looked at; an
            // unreadable one falls through to it.
            return flags;
        }
    }
    // A "Status" of "O" makes the message unread; with no such line the default, read, stays.
    if (const auto status = mbox_header_value(message, "Status")) flags.seen = status->find('R') != std::string_view::npos;
    return flags;
}

}  // namespace tw::archive
