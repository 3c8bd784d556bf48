#pragma once
// The two routines every statement with results runs through: one row
// (absent when the statement yields none) or every row, each mapped by a
// row reader.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "store/db/connection.h"

namespace tw::store::db {

enum class Caching { cached, once };

namespace detail {
inline Statement prepared(Connection& connection, std::string_view sql, Caching caching, Params params) {
    Statement statement = caching == Caching::cached ? connection.prepare_cached(sql) : connection.prepare(sql);
    statement.bind_all(params);
    return statement;
}
}  // namespace detail

template <class Reader>
using ReadResult = std::invoke_result_t<Reader, const Row&>;

// The reader's value for the first row; nullopt when there is no row (the
// caller decides whether that is absence or an error). Throws Error for a
// wrong parameter count, the library's failures and the reader's.
template <class Reader>
std::optional<ReadResult<Reader>> query_row(Connection& connection, std::string_view sql, Params params,
                                            Reader reader, Caching caching = Caching::cached) {
    Statement statement = detail::prepared(connection, sql, caching, params);
    if (!statement.step()) return std::nullopt;
    return reader(statement.row());
}

template <class Reader>
std::optional<ReadResult<Reader>> query_row(Connection& connection, std::string_view sql,
                                            std::initializer_list<Value> params, Reader reader,
                                            Caching caching = Caching::cached) {
    return query_row(connection, sql, Params(params.begin(), params.size()), reader, caching);
}

// The reader's value of every row, in the statement's order. Throws as
// query_row; nothing is returned in part.
template <class Reader>
std::vector<ReadResult<Reader>> query_list(Connection& connection, std::string_view sql, Params params,
                                           Reader reader, Caching caching = Caching::cached) {
    Statement statement = detail::prepared(connection, sql, caching, params);
    std::vector<ReadResult<Reader>> out;
    while (statement.step()) out.push_back(reader(statement.row()));
    return out;
}

template <class Reader>
std::vector<ReadResult<Reader>> query_list(Connection& connection, std::string_view sql,
                                           std::initializer_list<Value> params, Reader reader,
                                           Caching caching = Caching::cached) {
    return query_list(connection, sql, Params(params.begin(), params.size()), reader, caching);
}

// For statements that always yield a row (counts, EXISTS): a missing row is
// an error here.
template <class Reader>
ReadResult<Reader> query_one(Connection& connection, std::string_view sql, std::initializer_list<Value> params,
                             Reader reader, Caching caching = Caching::cached) {
    auto value = query_row(connection, sql, params, reader, caching);
    if (!value) throw Error("Query returned no rows");
    return std::move(*value);
}

// Runs a statement that yields no rows (INSERT, UPDATE, DELETE).
inline void execute(Connection& connection, std::string_view sql, std::initializer_list<Value> params,
                    Caching caching = Caching::cached) {
    Statement statement = detail::prepared(connection, sql, caching, Params(params.begin(), params.size()));
    while (statement.step()) {
    }
}

// Common row readers.
inline std::int64_t read_integer(const Row& row) { return row.integer(0); }
inline bool read_boolean(const Row& row) { return row.boolean(0); }
inline std::string read_text(const Row& row) { return row.text(0); }

}  // namespace tw::store::db
