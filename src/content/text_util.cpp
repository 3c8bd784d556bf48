#include "content/text_util.h"

#include <glib.h>

#include "base/utf8.h"
#include "content/gobject_ptr.h"

namespace tw::content {
namespace {

std::size_t char_at(std::string_view s, std::size_t i, char32_t& out) { return utf8::decode_one(s, i, out); }

}  // namespace

std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t start = std::string_view::npos;
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        const std::size_t len = char_at(text, i, c);
        if (utf8::is_white_space(c)) {
            if (start != std::string_view::npos) words.push_back(text.substr(start, i - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = i;
        }
        i += len;
    }
    if (start != std::string_view::npos) words.push_back(text.substr(start));
    return words;
}

std::string collapse_white_space(std::string_view text) {
    std::string out;
    for (std::string_view word : split_words(text)) {
        if (!out.empty()) out.push_back(' ');
        out.append(word);
    }
    return out;
}

std::string join_with_spaces(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) {
        if (!out.empty()) out.push_back(' ');
        out += item;
    }
    return out;
}

std::string_view first_chars(std::string_view text, std::size_t count) {
    std::size_t i = 0;
    for (std::size_t n = 0; n < count && i < text.size(); ++n) {
        char32_t c = 0;
        i += char_at(text, i, c);
    }
    return text.substr(0, i);
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (true) {
        const std::size_t hit = text.find(from, pos);
        if (hit == std::string_view::npos || from.empty()) break;
        out.append(text.substr(pos, hit - pos));
        out.append(to);
        pos = hit + from.size();
    }
    out.append(text.substr(pos));
    return out;
}

std::size_t find_ascii_caseless(std::string_view text, std::string_view needle, std::size_t from) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < needle.size() && lower(text[i + k]) == lower(needle[k])) ++k;
        if (k == needle.size()) return i;
    }
    return std::string_view::npos;
}

std::string_view without_angle_brackets(std::string_view text) {
    while (!text.empty() && (text.front() == '<' || text.front() == '>')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '<' || text.back() == '>')) text.remove_suffix(1);
    return text;
}

std::string without_controls(std::string_view text) {
    std::string out;
    for (char32_t c : utf8::decode(text)) {
        if (!utf8::is_control(c)) utf8::append(out, c);
    }
    return out;
}

std::string unicode_lowercase(std::string_view text) {
    const std::string valid = utf8::make_valid(text);
    GCharPtr lower(g_utf8_strdown(valid.data(), static_cast<gssize>(valid.size())));
    return lower ? std::string(lower.get()) : std::string();
}

}  // namespace tw::content
