#pragma once
// Cuts the byte stream from the server into whole responses: a response
// ends at a CRLF that does not announce a literal ("{n}" or "{n+}" at the
// end of the line); the literal's n bytes belong to the same response.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imap/apart_literal.h"

namespace tw::imap {

// One complete response without its final CRLF. The literals kept apart are
// missing from the text.
struct FramedResponse {
    std::string_view text;
    std::vector<ApartLiteral> apart;
};

class ResponseFramer {
public:
    // Responses whose text (literals not counted) or whose single literal
    // exceeds these sizes are refused rather than buffered without end.
    static constexpr std::size_t default_max_text = 64u << 20;
    static constexpr std::size_t default_max_literal = 1u << 30;
    // Literals of at least this size are kept apart from the text.
    static constexpr std::size_t default_apart_literal = 1u << 20;

    explicit ResponseFramer(std::size_t max_text = default_max_text,
                            std::size_t max_literal = default_max_literal,
                            std::size_t apart_literal = default_apart_literal)
        : max_text_(max_text), max_literal_(max_literal), apart_literal_(apart_literal) {}

    // Appends bytes received from the server.
    void feed(std::string_view bytes);

    // The next complete response, or nothing until more bytes arrive. The
    // text lies in the framer's own buffer and stays valid until the next
    // call of feed or next, which spares a copy of every message. Throws
    // ImapError (protocol) when a limit is passed.
    std::optional<FramedResponse> next();

    // Bytes received but not yet handed out as a response.
    std::size_t buffered() const;

private:
    std::optional<std::size_t> announced_literal(std::size_t line_end) const;
    void keep_apart(std::size_t body, std::size_t size);
    void compact();

    std::string buffer_;
    std::size_t start_ = 0;       // first byte of the response being framed
    std::size_t line_start_ = 0;  // first byte of its current line
    std::size_t scan_ = 0;        // where the search for CRLF goes on
    std::size_t text_bytes_ = 0;  // bytes of the response outside literals
    std::size_t max_text_;
    std::size_t max_literal_;
    std::size_t apart_literal_;
    std::vector<ApartLiteral> apart_;  // of the response being framed; the last may still be arriving
    std::size_t apart_left_ = 0;       // bytes of the last one still to come
};

}  // namespace tw::imap
