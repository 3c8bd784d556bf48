#pragma once
// Prepared statements: positional values bound by length (text may hold NUL
// characters), stepping, and typed column readers that refuse a value of
// another storage class instead of converting it.
#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

struct sqlite3_stmt;

namespace tw::store::db {

class StatementCache;

// One positional parameter: NULL, a 64-bit integer (booleans as 0/1) or a
// text. A text is borrowed: it must outlive the call it is passed to.
class Value {
public:
    Value() = default;
    Value(std::nullopt_t) {}
    template <std::integral T>
    Value(T number) : value_(static_cast<std::int64_t>(number)) {}
    Value(std::string_view text) : value_(text) {}
    Value(const std::string& text) : value_(std::string_view(text)) {}
    Value(const char* text) : value_(std::string_view(text)) {}
    template <std::integral T>
    Value(const std::optional<T>& number) {
        if (number) value_ = static_cast<std::int64_t>(*number);
    }
    Value(const std::optional<std::string>& text) {
        if (text) value_ = std::string_view(*text);
    }

    const std::variant<std::monostate, std::int64_t, std::string_view>& get() const { return value_; }

private:
    std::variant<std::monostate, std::int64_t, std::string_view> value_;
};

using Params = std::span<const Value>;

// The current row of a stepped statement. Every reader throws Error when the
// column holds another storage class or a value out of the reader's range.
class Row {
public:
    explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}

    std::int64_t integer(int column) const;
    bool boolean(int column) const;  // an integer; non-zero is true
    std::uint16_t port(int column) const;
    std::string text(int column) const;  // read by length, NUL characters kept
    std::optional<std::string> optional_text(int column) const;
    std::optional<std::int64_t> optional_integer(int column) const;
    std::optional<std::uint32_t> optional_uid(int column) const;

private:
    bool is_null(int column) const;
    void expect(int column, int storage_class) const;

    sqlite3_stmt* stmt_;
};

// A prepared statement. One from the cache goes back to it, reset and with
// its bindings cleared, when this object ends. It must not outlive its
// connection.
class Statement {
public:
    Statement(sqlite3_stmt* stmt, std::string sql, StatementCache* cache);
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    ~Statement();

    // Binds every parameter by position. Throws Error when the count differs
    // from the statement's parameters or the library refuses a value.
    void bind_all(Params params);
    // Advances to the next row: true with a row, false at the end. Throws
    // Error with the library's text.
    bool step();
    Row row() const { return Row(stmt_); }

private:
    sqlite3_stmt* stmt_;
    std::string sql_;
    StatementCache* cache_;
};

}  // namespace tw::store::db
