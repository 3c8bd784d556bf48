#include "imap/command.h"

#include "imap/errors.h"

namespace tw::imap {
namespace {

bool is_flag_char(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7f && c != '(' && c != ')' && c != '{' && c != '"' && c != '%' &&
           c != '*' && c != ']';
}

}  // namespace

void check_line_text(std::string_view text) {
    if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        throw ImapError(ImapFailure::usage, "text with a line break cannot be sent to the server");
}

void append_quoted(std::string& out, std::string_view text) {
    check_line_text(text);
    out += '"';
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
}

std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    append_quoted(out, text);
    return out;
}

std::string uid_set(const std::vector<std::uint32_t>& uids) {
    std::string out;
    for (std::uint32_t uid : uids) {
        if (!out.empty()) out += ',';
        out += std::to_string(uid);
    }
    return out;
}

std::string flag_list(const std::vector<std::string>& flags) {
    std::string out = "(";
    for (const auto& flag : flags) {
        const std::string_view atom = !flag.empty() && flag[0] == '\\' ? std::string_view(flag).substr(1) : flag;
        bool valid = !atom.empty();
        for (char c : atom) valid = valid && is_flag_char(c) && c != '\\';
        if (!valid) throw ImapError(ImapFailure::usage, "\"" + flag + "\" is not a valid flag");
        if (out.size() > 1) out += ' ';
        out += flag;
    }
    return out + ")";
}

}  // namespace tw::imap
