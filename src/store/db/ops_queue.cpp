#include "store/db/ops_queue.h"

#include <exception>
#include <string>
#include <variant>

#include "store/db/query.h"

namespace tw::store::db {

void queue_op(Connection& connection, std::int64_t account_id, const records::Op& op) {
    const std::string payload = records::serialize_op(op);
    execute(connection, "INSERT INTO ops(account_id, payload) VALUES(?1, ?2)", {account_id, payload});
}

bool query_account_has_ops(Connection& connection, std::int64_t account_id) {
    return query_one(connection, "SELECT EXISTS(SELECT 1 FROM ops WHERE account_id = ?1)", {account_id},
                     read_boolean);
}

std::vector<QueuedChange> query_readable_ops(Connection& connection, std::int64_t account_id) {
    struct Stored {
        std::int64_t id;
        std::string payload;
    };
    const auto stored = query_list(connection, "SELECT id, payload FROM ops WHERE account_id = ?1", {account_id},
                                   [](const Row& row) { return Stored{row.integer(0), row.text(1)}; });
    std::vector<QueuedChange> changes;
    for (const auto& row : stored) {
        try {
            changes.push_back({row.id, records::deserialize_op(row.payload)});
        } catch (const std::exception&) {
        }
    }
    return changes;
}

namespace {

// Rewrites `path` when it is the renamed folder's or lies inside it.
bool renamed(std::string& path, std::string_view old_path, std::string_view new_path, std::string_view delim) {
    const bool inside = !delim.empty() && path.size() > old_path.size() + delim.size() &&
                        path.starts_with(old_path) && std::string_view(path).substr(old_path.size()).starts_with(delim);
    if (path != old_path && !inside) return false;
    path = std::string(new_path) + path.substr(old_path.size());
    return true;
}

bool rename_paths(records::Op& op, std::string_view old_path, std::string_view new_path, std::string_view delim) {
    return std::visit(
        [&](auto& change) {
            bool changed = renamed(change.folder, old_path, new_path, delim);
            if constexpr (requires { change.dest; }) changed = renamed(change.dest, old_path, new_path, delim) || changed;
            return changed;
        },
        op.change);
}

}  // namespace

void rename_queued_folder_paths(Connection& connection, std::int64_t account_id, std::string_view old_path,
                                std::string_view new_path, std::string_view delim) {
    for (QueuedChange& change : query_readable_ops(connection, account_id)) {
        if (rename_paths(change.op, old_path, new_path, delim))
            execute(connection, "UPDATE ops SET payload = ?1 WHERE id = ?2",
                    {records::serialize_op(change.op), change.id});
    }
}

}  // namespace tw::store::db
