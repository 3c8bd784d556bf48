#include "imap/mailbox_name.h"

#include <cstdint>
#include <vector>

#include "base/error.h"
#include "base/utf8.h"

namespace tw::imap {
namespace {

constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

int sextet(char c) {
    const auto at = alphabet.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

bool printable(unsigned char c) { return c >= 0x20 && c <= 0x7e; }

void append_shifted(std::string& out, const std::vector<std::uint16_t>& units) {
    out += '&';
    std::uint32_t bits = 0;
    int count = 0;
    for (std::uint16_t unit : units) {
        bits = (bits << 16) | unit;
        count += 16;
        while (count >= 6) {
            count -= 6;
            out += alphabet[(bits >> count) & 0x3f];
        }
        bits &= (1u << count) - 1;
    }
    if (count > 0) out += alphabet[(bits << (6 - count)) & 0x3f];
    out += '-';
}

// Decodes the Base64 run between "&" and "-" into UTF-16 code units.
std::optional<std::vector<std::uint16_t>> decode_run(std::string_view run) {
    std::vector<std::uint16_t> units;
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : run) {
        const int v = sextet(c);
        if (v < 0) return std::nullopt;
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        count += 6;
        if (count >= 16) {
            count -= 16;
            units.push_back(static_cast<std::uint16_t>(bits >> count));
            bits &= (1u << count) - 1;
        }
    }
    // Leftover bits must be padding: fewer than six and all zero.
    if (count >= 6 || bits != 0 || units.empty()) return std::nullopt;
    return units;
}

bool append_units(std::string& out, const std::vector<std::uint16_t>& units) {
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::uint16_t u = units[i];
        if (u >= 0xd800 && u <= 0xdbff) {
            if (i + 1 >= units.size() || units[i + 1] < 0xdc00 || units[i + 1] > 0xdfff) return false;
            utf8::append(out, 0x10000 + ((char32_t{u} - 0xd800) << 10) + (units[i + 1] - 0xdc00u));
            ++i;
        } else if (u >= 0xdc00 && u <= 0xdfff) {
            return false;
        } else if (u < 0x80 && printable(static_cast<unsigned char>(u))) {
            return false;  // printable ASCII must stand for itself
        } else {
            utf8::append(out, u);
        }
    }
    return true;
}

}  // namespace

std::string encode_mailbox_name(std::string_view name) {
    if (!utf8::is_valid(name)) throw tw::Error("The folder name is not valid text");
    std::string out;
    std::vector<std::uint16_t> pending;
    for (const char32_t cp : utf8::decode(name)) {
        if (cp < 0x80 && printable(static_cast<unsigned char>(cp))) {
            if (!pending.empty()) append_shifted(out, pending);
            pending.clear();
            out += cp == '&' ? std::string("&-") : std::string(1, static_cast<char>(cp));
        } else if (cp >= 0x10000) {
            pending.push_back(static_cast<std::uint16_t>(0xd800 + ((cp - 0x10000) >> 10)));
            pending.push_back(static_cast<std::uint16_t>(0xdc00 + ((cp - 0x10000) & 0x3ff)));
        } else {
            pending.push_back(static_cast<std::uint16_t>(cp));
        }
    }
    if (!pending.empty()) append_shifted(out, pending);
    return out;
}

std::optional<std::string> decode_mailbox_name(std::string_view mutf7) {
    std::string out;
    std::size_t i = 0;
    while (i < mutf7.size()) {
        const auto c = static_cast<unsigned char>(mutf7[i]);
        if (!printable(c)) return std::nullopt;
        if (c != '&') {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        const std::size_t end = mutf7.find('-', i + 1);
        if (end == std::string_view::npos) return std::nullopt;
        if (end == i + 1) {
            out += '&';
        } else {
            const auto units = decode_run(mutf7.substr(i + 1, end - i - 1));
            if (!units || !append_units(out, *units)) return std::nullopt;
        }
        i = end + 1;
    }
    return out;
}

std::string mailbox_display_name(std::string_view mutf7) {
    if (auto decoded = decode_mailbox_name(mutf7)) return *std::move(decoded);
    return std::string(mutf7);
}

}  // namespace tw::imap
