// Runs a full synchronisation pass of an account on the test Dovecot that
// ends itself with SIGKILL at a point of its download, for the test that
// kills downloads: "<database> <data directory> <account id> <CA file>
// <row|commit> <message row number>". Ends with 0 when the pass finished
// without reaching the point, 2 when it failed.
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "store/db/connection.h"
#include "store/kill_points.h"
#include "store/open_store.h"
#include "sync/account_pass.h"

int main(int argc, char** argv) {
    using namespace tw;
    if (argc != 7) return 2;
    test::kill_at(test::kill_point_named(argv[5]), std::stoll(argv[6]));
    try {
        store::open_store(argv[2]);
        store::db::Connection connection = store::db::open_database(argv[1], store::db::worker_cache_kib);
        sync::SyncContext context{argv[1], argv[2], [](const std::string&, const nlohmann::ordered_json&) {},
                                  std::make_shared<sync::SyncStatusTable>(), nullptr};
        imap::ConnectOptions options;
        options.extra_ca_file = argv[4];
        options.timeouts.connect = std::chrono::seconds(10);
        options.timeouts.response = std::chrono::seconds(20);
        sync::CachedSession cached;
        sync::sync_account(context, connection, std::stoll(argv[3]), cached, sync::SyncRequest::Full, options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
    return 0;
}
