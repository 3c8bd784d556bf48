#pragma once
// Answers of counting statements kept on one connection while the database
// is unchanged, so that a list paged through again and again does not count
// every message of its folder for each page.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::store::db {

// Where the database stood outside a transaction: equal marks from one
// connection mean that nothing changed it in between, neither through that
// connection nor by a commit of another connection.
struct ChangeMark {
    std::int64_t data_version = -1;  // PRAGMA data_version: the other connections' commits
    std::int64_t own_changes = -1;   // rows this connection changed since it opened

    bool operator==(const ChangeMark&) const = default;
};

class CountsMemo {
public:
    // The answer kept for `sql` when it was kept at `mark`; none otherwise.
    std::optional<std::vector<std::int64_t>> find(std::string_view sql, const ChangeMark& mark) const;
    // Keeps the answer of `sql` counted at `mark`. The answers kept at
    // another mark are dropped (they can never be used again), and beyond
    // a few statements the oldest goes.
    void keep(std::string sql, const ChangeMark& mark, std::vector<std::int64_t> answer);

private:
    static constexpr std::size_t kCapacity = 16;
    ChangeMark mark_;
    std::vector<std::pair<std::string, std::vector<std::int64_t>>> answers_;  // oldest first
};

}  // namespace tw::store::db
