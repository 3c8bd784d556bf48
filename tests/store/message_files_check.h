#pragma once
// Checks that a data directory's message files are exactly those of its
// message rows: no file without a row (nor a temporary file a write left),
// and every row's file there and readable.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <utility>

#include "store/db/connection.h"
#include "store/db/query.h"
#include "store/message_files.h"

namespace tw::test {

using AccountAndId = std::pair<std::int64_t, std::int64_t>;

inline std::int64_t number_in(const std::string& text) {
    std::int64_t value = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : -1;
}

// The files under mail/<account>/<bucket>/; a name that is not
// "<id>.tgx" (a temporary file, say) reads as id -1.
inline std::multiset<AccountAndId> message_files_on_disk(const std::filesystem::path& data_dir) {
    std::multiset<AccountAndId> found;
    const auto mail = data_dir / "mail";
    if (!std::filesystem::exists(mail)) return found;
    for (const auto& account : std::filesystem::directory_iterator(mail)) {
        const std::int64_t account_id = number_in(account.path().filename().string());
        if (account_id < 0) continue;  // the journals' folder
        for (const auto& bucket : std::filesystem::directory_iterator(account.path()))
            for (const auto& file : std::filesystem::directory_iterator(bucket.path()))
                found.insert({account_id, file.path().extension() == ".tgx"
                                              ? number_in(file.path().stem().string())
                                              : -1});
    }
    return found;
}

inline std::multiset<AccountAndId> message_rows(store::db::Connection& connection) {
    const auto rows = store::db::query_list(
        connection, "SELECT account_id, id FROM messages", {},
        [](const store::db::Row& row) { return AccountAndId{row.integer(0), row.integer(1)}; },
        store::db::Caching::once);
    return {rows.begin(), rows.end()};
}

inline void expect_files_match_rows(store::db::Connection& connection, const std::filesystem::path& data_dir) {
    const auto rows = message_rows(connection);
    EXPECT_EQ(message_files_on_disk(data_dir), rows);
    for (const auto& [account_id, id] : rows)
        EXPECT_NO_THROW(store::read_message_file(data_dir, account_id, id)) << "message " << id;
}

}  // namespace tw::test
