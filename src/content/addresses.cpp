#include "content/addresses.h"

#include "base/utf8.h"
#include "base/white_space.h"
#include "content/text_util.h"

namespace tw::content {
namespace {

std::string address_text(const Address& a) {
    if (a.name.empty() || a.name == a.addr) return a.addr;
    std::string out;
    if (a.name.find_first_of(",\"<") == std::string::npos) {
        out.append(a.name);
    } else {
        out.push_back('"');
        out.append(replace_all(a.name, "\"", "'"));
        out.push_back('"');
    }
    out.append(" <").append(a.addr).push_back('>');
    return out;
}

std::vector<std::string> split_pieces(std::string_view text) {
    std::vector<std::string> pieces(1);
    bool in_quotes = false;
    bool in_angle = false;
    for (char32_t c : utf8::decode(text)) {
        std::string& piece = pieces.back();
        switch (c) {
            case U'"':
                utf8::append(piece, c);
                in_quotes = !in_quotes;
                break;
            case U',':
            case U';':
            case U'\n':
                if (!in_quotes && !in_angle) pieces.emplace_back();
                else if (c != U'\n') utf8::append(piece, c);
                break;
            case U'<':
                utf8::append(piece, c);
                if (!in_quotes) in_angle = true, in_quotes = false;
                break;
            case U'>':
                utf8::append(piece, c);
                if (!in_quotes) in_angle = false;
                break;
            default:
                if (!utf8::is_control(c)) utf8::append(piece, c);
        }
    }
    return pieces;
}

std::string_view strip_chars(std::string_view s, std::string_view chars) {
    while (!s.empty() && chars.find(s.front()) != std::string_view::npos) s.remove_prefix(1);
    while (!s.empty() && chars.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
    return s;
}

std::optional<Address> angle_form(std::string_view piece) {
    const std::size_t open = piece.rfind('<');
    const std::size_t close = piece.rfind('>');
    if (open == std::string_view::npos || close == std::string_view::npos || open > close) return std::nullopt;
    const std::string_view addr = trim(piece.substr(open + 1, close - open - 1));
    if (addr.find('@') == std::string_view::npos) return std::nullopt;
    const std::string_view name = trim(strip_chars(trim(piece.substr(0, open)), "\""));
    return Address{std::string(name), std::string(addr)};
}

std::optional<Address> bare_form(std::string_view piece) {
    const std::string_view addr = trim(strip_chars(piece, "\"<>"));
    if (addr.empty() || addr.find('@') == std::string_view::npos || addr.find(' ') != std::string_view::npos) {
        return std::nullopt;
    }
    return Address{"", std::string(addr)};
}

}  // namespace

void push_address(std::vector<Address>& list, std::optional<std::string_view> name,
                  std::optional<std::string_view> addr) {
    Address a{std::string(trim(name.value_or(""))), std::string(trim(addr.value_or("")))};
    if (a.name.empty() && a.addr.empty()) return;
    list.push_back(std::move(a));
}

std::string format_address_list(const std::vector<Address>& list) {
    std::string out;
    for (const Address& a : list) {
        if (!out.empty()) out += ", ";
        out += address_text(a);
    }
    return out;
}

std::vector<Address> parse_address_input(std::string_view text) {
    std::vector<Address> result;
    for (const std::string& raw_piece : split_pieces(text)) {
        const std::string_view piece = trim(raw_piece);
        if (piece.empty()) continue;
        if (auto a = angle_form(piece)) {
            result.push_back(std::move(*a));
        } else if (auto b = bare_form(piece)) {
            result.push_back(std::move(*b));
        }
    }
    return result;
}

}  // namespace tw::content
