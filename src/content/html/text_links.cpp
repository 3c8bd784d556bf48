#include "content/html/text_links.h"

#include "base/utf8.h"

namespace tw::content {
namespace {

// \s of a Unicode-aware pattern engine: Unicode white space and U+180E,
// which engines still count as a horizontal space.
bool is_pattern_space(char32_t c) { return utf8::is_white_space(c) || c == 0x180E; }

}  // namespace

bool is_link_character(char32_t c) {
    return c != '<' && c != '>' && c != '"' && c != '\'' && !is_pattern_space(c);
}

std::size_t TextLinkScanner::scheme_length(std::size_t at) {
    for (const std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
        std::size_t i = 0;
        while (i < scheme.size() && at + i < text_.size() && text_[at + i] == scheme[i]) ++i;
        examined_ += i + 1;
        if (i == scheme.size()) return i;
        // Both schemes share "http"; a mismatch before its end rules out both.
        if (i < 4) return 0;
    }
    return 0;
}

std::size_t TextLinkScanner::link_end(std::size_t at) {
    std::size_t end = at;
    while (end < text_.size()) {
        char32_t c = 0;
        const std::size_t length = utf8::decode_one(text_, end, c);
        examined_ += length;
        if (!is_link_character(c)) break;
        end += length;
    }
    return end;
}

std::optional<TextLink> TextLinkScanner::next() {
    while (position_ < text_.size()) {
        const std::size_t h = text_.find('h', position_);
        examined_ += (h == std::string_view::npos ? text_.size() : h + 1) - position_;
        if (h == std::string_view::npos) break;
        const std::size_t scheme = scheme_length(h);
        const std::size_t end = scheme == 0 ? h : link_end(h + scheme);
        if (end > h + scheme) {
            position_ = end;
            return TextLink{h, end};
        }
        position_ = h + 1;
    }
    position_ = text_.size();
    return std::nullopt;
}

}  // namespace tw::content
