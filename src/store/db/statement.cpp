#include "store/db/statement.h"

#include <limits>
#include <utility>
#include <sqlite3.h>

#include "base/error.h"
#include "store/db/connection.h"

namespace tw::store::db {
namespace {

const char* storage_class_name(int storage_class) {
    switch (storage_class) {
    case SQLITE_INTEGER: return "an integer";
    case SQLITE_FLOAT: return "a real number";
    case SQLITE_TEXT: return "text";
    case SQLITE_BLOB: return "a blob";
    default: return "NULL";
    }
}

[[noreturn]] void conversion_error(sqlite3_stmt* stmt, int column, const std::string& problem) {
    const char* name = sqlite3_column_name(stmt, column);
    throw Error("Stored value of column " + std::to_string(column) + " (" + (name ? name : "?") + ") " + problem);
}

}  // namespace

bool Row::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

void Row::expect(int column, int storage_class) const {
    if (column < 0 || column >= sqlite3_column_count(stmt_))
        throw Error("Column index " + std::to_string(column) + " is out of range");
    const int actual = sqlite3_column_type(stmt_, column);
    if (actual != storage_class)
        conversion_error(stmt_, column,
                         std::string("is ") + storage_class_name(actual) + ", not " + storage_class_name(storage_class));
}

std::int64_t Row::integer(int column) const {
    expect(column, SQLITE_INTEGER);
    return sqlite3_column_int64(stmt_, column);
}

bool Row::boolean(int column) const { return integer(column) != 0; }

std::uint16_t Row::port(int column) const {
    const std::int64_t value = integer(column);
    if (value < 0 || value > std::numeric_limits<std::uint16_t>::max())
        conversion_error(stmt_, column, std::to_string(value) + " is out of range for a port");
    return static_cast<std::uint16_t>(value);
}

std::string Row::text(int column) const {
    expect(column, SQLITE_TEXT);
    const unsigned char* bytes = sqlite3_column_text(stmt_, column);
    const int length = sqlite3_column_bytes(stmt_, column);
    if (bytes == nullptr) return {};
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
}

std::optional<std::string> Row::optional_text(int column) const {
    if (is_null(column)) return std::nullopt;
    return text(column);
}

std::optional<std::int64_t> Row::optional_integer(int column) const {
    if (is_null(column)) return std::nullopt;
    return integer(column);
}

std::optional<std::uint32_t> Row::optional_uid(int column) const {
    if (is_null(column)) return std::nullopt;
    const std::int64_t value = integer(column);
    if (value < 0 || value > std::numeric_limits<std::uint32_t>::max())
        conversion_error(stmt_, column, std::to_string(value) + " is out of range for a UID");
    return static_cast<std::uint32_t>(value);
}

Statement::Statement(sqlite3_stmt* stmt, std::string sql, StatementCache* cache)
    : stmt_(stmt), sql_(std::move(sql)), cache_(cache) {}

Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), sql_(std::move(other.sql_)), cache_(other.cache_) {}

Statement::~Statement() {
    if (stmt_ == nullptr) return;
    if (cache_ == nullptr) {
        sqlite3_finalize(stmt_);
        return;
    }
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    cache_->give_back(std::move(sql_), stmt_);
}

void Statement::bind_all(Params params) {
    const int expected = sqlite3_bind_parameter_count(stmt_);
    if (static_cast<std::size_t>(expected) != params.size())
        throw Error("Wrong number of parameters: the statement takes " + std::to_string(expected) + ", " +
                    std::to_string(params.size()) + " given");
    int index = 1;
    for (const Value& value : params) {
        int rc = SQLITE_OK;
        if (const auto* number = std::get_if<std::int64_t>(&value.get())) {
            rc = sqlite3_bind_int64(stmt_, index, *number);
        } else if (const auto* text = std::get_if<std::string_view>(&value.get())) {
            // A null data pointer would bind NULL, not the empty text.
            const char* data = text->empty() ? "" : text->data();
            rc = sqlite3_bind_text64(stmt_, index, data, text->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        } else {
            rc = sqlite3_bind_null(stmt_, index);
        }
        if (rc != SQLITE_OK) throw Error(library_error(sqlite3_db_handle(stmt_)));
        ++index;
    }
}

bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // The statement's own error; reset so a cached statement starts clean.
    const std::string text = library_error(sqlite3_db_handle(stmt_));
    sqlite3_reset(stmt_);
    throw Error(text);
}

}  // namespace tw::store::db
