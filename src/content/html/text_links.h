#pragma once
// The web links of plain text: what the pattern https?://[^\s<>"']+ matches
// (\s in its Unicode sense), leftmost first and without overlap. Found in
// one forward pass, so a text full of links costs time in proportion to its
// length, however many links it holds.
#include <cstddef>
#include <optional>
#include <string_view>

namespace tw::content {

struct TextLink {
    std::size_t start;
    std::size_t end;  // one past the last byte
};

class TextLinkScanner {
public:
    explicit TextLinkScanner(std::string_view text) : text_(text) {}

    // The next link after the previous one; nothing when the text has no
    // more. Invalid UTF-8 reads as U+FFFD, which may belong to a link.
    std::optional<TextLink> next();

    // Bytes looked at so far: never more than a small multiple of the
    // text's length, whatever the text holds.
    std::size_t bytes_examined() const { return examined_; }

private:
    // Length of the "http://" or "https://" starting at `at`, or 0.
    std::size_t scheme_length(std::size_t at);
    // Where the run of link characters starting at `at` ends.
    std::size_t link_end(std::size_t at);

    std::string_view text_;
    std::size_t position_ = 0;
    std::size_t examined_ = 0;
};

// True for the characters a link may hold: anything but white space (as
// the pattern's \s reads it), < > " and '.
bool is_link_character(char32_t c);

}  // namespace tw::content
