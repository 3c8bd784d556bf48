#pragma once
// Reads the tokens of one framed response: atoms, quoted strings, literals,
// NIL and parenthesised lists (RFC 3501 section 4). Every read checks its
// bounds, so malformed input ends in an ImapError (protocol), never in a
// read past the end.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "imap/apart_literal.h"
#include "imap/response.h"

namespace tw::imap {

class Lexer {
public:
    // The literals kept apart are taken (moved) from `apart` as they are read.
    explicit Lexer(std::string_view unit, std::span<ApartLiteral> apart = {}) : text_(unit), apart_(apart) {}

    bool at_end() const { return pos_ >= text_.size(); }
    char peek() const { return at_end() ? '\0' : text_[pos_]; }
    std::size_t position() const { return pos_; }

    // Consumes `c` when it comes next.
    bool accept(char c);
    // Consumes one space; throws when something else comes.
    void expect_space();
    // An atom up to a space, a parenthesis or a quote. A bracket inside it
    // (BODY[HEADER.FIELDS (A B)]<0>) is read whole, spaces included.
    // `stop_at_bracket` ends the atom at "]" instead (response code names).
    std::string read_atom(bool stop_at_bracket = false);
    // Any single value; lists nest at most a fixed depth.
    Value read_value();
    // Values separated by single spaces until the end of the unit.
    std::vector<Value> read_values_to_end();
    // Everything not read yet.
    std::string_view rest();
    // Everything from `start` (an earlier position) to the end.
    std::string_view rest_from(std::size_t start);
    // The raw text up to the next "]" outside quotes; the bracket is consumed.
    std::string_view read_until_close_bracket();

    [[noreturn]] void fail(const std::string& what) const;

private:
    Value read_quoted();
    Value read_literal();
    Value read_list(int depth);
    Value read_value_at(int depth);

    std::string_view text_;
    std::size_t pos_ = 0;
    std::span<ApartLiteral> apart_;
    std::size_t next_apart_ = 0;
};

}  // namespace tw::imap
