#include "imap/lexer.h"

#include <charconv>

#include "imap/errors.h"

namespace tw::imap {
namespace {

// Deeper nesting than any real response; it bounds the recursion on
// hostile input.
constexpr int max_list_depth = 64;

bool is_atom_char(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u != 0x7f && c != '(' && c != ')' && c != '"' && c != '{';
}

}  // namespace

void Lexer::fail(const std::string& what) const {
    throw ImapError(ImapFailure::protocol,
                    "unreadable server response (" + what + " at byte " + std::to_string(pos_) + ")");
}

bool Lexer::accept(char c) {
    if (peek() != c || at_end()) return false;
    ++pos_;
    return true;
}

void Lexer::expect_space() {
    if (!accept(' ')) fail("expected a space");
}

std::string Lexer::read_atom(bool stop_at_bracket) {
    const std::size_t start = pos_;
    while (!at_end()) {
        const char c = text_[pos_];
        if (c == ']' && stop_at_bracket) break;
        if (c == '[' && !stop_at_bracket) {
            // A section specification runs to its closing bracket.
            const std::size_t close = text_.find(']', pos_);
            if (close == std::string_view::npos) fail("unclosed section");
            if (text_.substr(pos_, close - pos_).find_first_of("\r\n") != std::string_view::npos)
                fail("line break in a section");
            pos_ = close + 1;
            continue;
        }
        if (!is_atom_char(c)) break;
        ++pos_;
    }
    if (pos_ == start) fail("expected an atom");
    return std::string(text_.substr(start, pos_ - start));
}

Value Lexer::read_value() { return read_value_at(0); }

Value Lexer::read_value_at(int depth) {
    switch (peek()) {
    case '"': return read_quoted();
    case '{': return read_literal();
    case '(': return read_list(depth);
    default: break;
    }
    Value value;
    value.text = read_atom();
    value.kind = ascii_iequals(value.text, "NIL") ? Value::Kind::nil : Value::Kind::atom;
    if (value.kind == Value::Kind::nil) value.text.clear();
    return value;
}

Value Lexer::read_quoted() {
    ++pos_;  // the opening quote
    Value value;
    value.kind = Value::Kind::string;
    while (!at_end()) {
        const char c = text_[pos_++];
        if (c == '"') return value;
        if (c == '\r' || c == '\n') fail("line break in a quoted string");
        if (c == '\\') {
            if (at_end() || (text_[pos_] != '"' && text_[pos_] != '\\')) fail("bad escape");
            value.text += text_[pos_++];
            continue;
        }
        value.text += c;
    }
    fail("unterminated quoted string");
}

Value Lexer::read_literal() {
    ++pos_;  // the opening brace
    const std::size_t close = text_.find('}', pos_);
    if (close == std::string_view::npos) fail("unterminated literal size");
    std::string_view digits = text_.substr(pos_, close - pos_);
    if (!digits.empty() && digits.back() == '+') digits.remove_suffix(1);
    std::size_t size = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        fail("bad literal size");
    pos_ = close + 1;
    if (text_.substr(pos_, 2) != "\r\n") fail("literal size not at the end of a line");
    pos_ += 2;
    Value value;
    value.kind = Value::Kind::string;
    if (next_apart_ < apart_.size() && apart_[next_apart_].offset == pos_) {
        ApartLiteral& literal = apart_[next_apart_++];
        if (literal.bytes.size() != size) fail("literal shorter than announced");
        value.text = std::move(literal.bytes);
        return value;
    }
    if (text_.size() - pos_ < size) fail("literal shorter than announced");
    value.text.assign(text_.substr(pos_, size));
    pos_ += size;
    return value;
}

Value Lexer::read_list(int depth) {
    if (depth >= max_list_depth) fail("lists nested too deep");
    ++pos_;  // the opening parenthesis
    Value list;
    list.kind = Value::Kind::list;
    if (accept(')')) return list;
    for (;;) {
        list.items.push_back(read_value_at(depth + 1));
        if (accept(')')) return list;
        expect_space();
        // Some servers put a space before the closing parenthesis.
        if (accept(')')) return list;
    }
}

std::vector<Value> Lexer::read_values_to_end() {
    std::vector<Value> values;
    while (!at_end()) {
        values.push_back(read_value());
        if (at_end()) break;
        expect_space();
    }
    return values;
}

std::string_view Lexer::rest() {
    std::string_view remaining = text_.substr(pos_);
    pos_ = text_.size();
    return remaining;
}

std::string_view Lexer::rest_from(std::size_t start) {
    pos_ = text_.size();
    return start < text_.size() ? text_.substr(start) : std::string_view();
}

std::string_view Lexer::read_until_close_bracket() {
    bool quoted = false;
    for (std::size_t i = pos_; i < text_.size(); ++i) {
        const char c = text_[i];
        if (c == '"') quoted = !quoted;
        else if (c == '\\' && quoted) ++i;
        else if (c == ']' && !quoted) {
            std::string_view inside = text_.substr(pos_, i - pos_);
            pos_ = i + 1;
            return inside;
        }
    }
    fail("unclosed response code");
}

}  // namespace tw::imap
