#pragma once
// Points at which a helper program of the kill tests ends itself with
// SIGKILL, as a kill from outside would end it there: on every database
// connection the process opens, counted over the message rows it inserts.
#include <signal.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tw::test {

enum class KillPoint {
    row,     // as the message row numbered `rows` is inserted
    commit,  // as the transaction that inserted that row commits (before it is committed)
};

namespace kill_points_detail {

inline std::atomic<std::int64_t> rows_left{0};
inline KillPoint point = KillPoint::commit;

// One connection's view: whether its open transaction took the row.
struct ConnectionState {
    bool holds_the_row = false;
};

inline void on_update(void* arg, int operation, const char*, const char* table, sqlite3_int64) {
    if (operation != SQLITE_INSERT || std::strcmp(table, "messages") != 0) return;
    if (--rows_left != 0) return;
    if (point == KillPoint::row) ::raise(SIGKILL);
    static_cast<ConnectionState*>(arg)->holds_the_row = true;
}

inline int on_commit(void* arg) {
    if (static_cast<ConnectionState*>(arg)->holds_the_row) ::raise(SIGKILL);
    return 0;
}

inline void on_rollback(void* arg) { static_cast<ConnectionState*>(arg)->holds_the_row = false; }

inline int watch_connection(sqlite3* db, const char**, const sqlite3_api_routines*) {
    auto* state = new ConnectionState;  // lives as long as the process, which is short
    sqlite3_update_hook(db, on_update, state);
    sqlite3_commit_hook(db, on_commit, state);
    sqlite3_rollback_hook(db, on_rollback, state);
    return SQLITE_OK;
}

}  // namespace kill_points_detail

// Makes the process end itself at the point, for message row number `rows`
// (counted from 1 over all its connections). Call before any connection is
// opened.
inline void kill_at(KillPoint point, std::int64_t rows) {
    kill_points_detail::point = point;
    kill_points_detail::rows_left = rows;
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(kill_points_detail::watch_connection));
}

// "row" or "commit"; anything else reads as "commit".
inline KillPoint kill_point_named(std::string_view name) { return name == "row" ? KillPoint::row : KillPoint::commit; }

}  // namespace tw::test
