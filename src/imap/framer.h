#pragma once
// Cuts the byte stream from the server into whole responses: a response
// ends at a CRLF that does not announce a literal ("{n}" or "{n+}" at the
// end of the line); the literal's n bytes belong to the same response.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tw::imap {

class ResponseFramer {
public:
    // Responses whose text (literals not counted) or whose single literal
    // exceeds these sizes are refused rather than buffered without end.
    static constexpr std::size_t default_max_text = 64u << 20;
    static constexpr std::size_t default_max_literal = 1u << 30;

    explicit ResponseFramer(std::size_t max_text = default_max_text,
                            std::size_t max_literal = default_max_literal)
        : max_text_(max_text), max_literal_(max_literal) {}

    // Appends bytes received from the server.
    void feed(std::string_view bytes);

    // The next complete response without its final CRLF, or nothing until
    // more bytes arrive. The view lies in the framer's own buffer and stays
    // valid until the next call of feed or next, which spares a copy of
    // every message. Throws ImapError (protocol) when a limit is passed.
    std::optional<std::string_view> next();

    // Bytes received but not yet handed out as a response.
    std::size_t buffered() const { return buffer_.size() - start_; }

private:
    std::optional<std::size_t> announced_literal(std::size_t line_end) const;
    void compact();

    std::string buffer_;
    std::size_t start_ = 0;       // first byte of the response being framed
    std::size_t line_start_ = 0;  // first byte of its current line
    std::size_t scan_ = 0;        // where the search for CRLF goes on
    std::size_t text_bytes_ = 0;  // bytes of the response outside literals
    std::size_t max_text_;
    std::size_t max_literal_;
};

}  // namespace tw::imap
