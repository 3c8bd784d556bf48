// Speed of an initial download: a fresh data directory synchronises a
// mailbox of 10,000 messages (median about 9 KB, mean about 107 KB) from
// the test Dovecot (every message fetched, parsed, sealed and indexed),
// beside mbsync pulling the same mailbox into a Maildir.
// Run by hand while the dovecot_full test peer runs, inside a keyring:
//   tests/peers/with-keyring.sh <build>/bench/sync_download_bench
//       <build>/test-peers/dovecot_full.json [count]   (one line)
// It prints messages per second of both and their ratio.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "mail_corpus.h"
#include "imap/connect.h"
#include "records/account.h"
#include "records/server_endpoints.h"
#include "store/db/connection.h"
#include "store/db/query.h"
#include "store/db/schema.h"
#include "store/open_store.h"
#include "store/secret_entries.h"
#include "sync/account_pass.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Peer {
    nlohmann::json description;
    std::string user;
    std::string password;
};

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

std::string doveadm(const Peer& peer) {
    std::string command;
    for (const auto& part : peer.description["doveadm"]) command += quoted(part.get<std::string>()) + " ";
    return command;
}

tw::records::Account account_of(const Peer& peer) {
    tw::records::Account account;
    account.name = account.email = account.username = peer.user;
    account.auth_type = "password";
    account.imap_host = "localhost";
    account.imap_port = peer.description["ports"]["imaps"].get<std::uint16_t>();
    account.imap_security = "tls";
    return account;
}

tw::imap::ConnectOptions options_of(const Peer& peer) {
    tw::imap::ConnectOptions options;
    options.extra_ca_file = peer.description["ca_cert"].get<std::string>();
    return options;
}

// A user of its own, added to the running server's user list.
Peer new_user(const fs::path& description_file) {
    Peer peer;
    std::ifstream(description_file) >> peer.description;
    peer.user = "bench-" + std::to_string(getpid()) + "@example.test";
    peer.password = "bench-password";
    const auto list = fs::path(peer.description["config"].get<std::string>()).parent_path() / "users.passwd";
    std::ofstream(list, std::ios::app) << peer.user << ":{PLAIN}" << peer.password << "\n";
    for (int attempt = 0;; ++attempt) {
        try {
            auto session = tw::imap::imap_connect(
                tw::records::imap_endpoint(account_of(peer), tw::SecretText(peer.password)), options_of(peer));
            tw::imap::logout(session);
            return peer;
        } catch (const std::exception&) {
            if (attempt > 50) throw;
            fs::last_write_time(list, fs::last_write_time(list) + std::chrono::seconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
}

// Writes the messages straight into the user's Maildir, as delivered mail.
void fill_inbox(const Peer& peer, int count) {
    run(doveadm(peer) + "mailbox status -u " + quoted(peer.user) + " messages INBOX >/dev/null");
    const fs::path maildir = fs::path(peer.description["mail_dir"].get<std::string>()) / peer.user / "Maildir";
    std::mt19937_64 random(42);
    for (int n = 0; n < count; ++n) {
        const fs::path file = maildir / "cur" / (std::to_string(1765000000 + n) + ".bench" + std::to_string(n) + ":2,");
        std::ofstream(file, std::ios::binary) << tw::bench::corpus_message(random, n);
    }
    run("chown -R nobody:nogroup " + quoted(maildir.string()));
    // The server indexes the new files once before either client runs.
    run(doveadm(peer) + "fetch -u " + quoted(peer.user) + " size.physical mailbox INBOX all >/dev/null");
}

double mbsync_seconds(const Peer& peer, const fs::path& dir) {
    const fs::path config = dir / "mbsyncrc";
    fs::create_directories(dir / "maildir");
    std::ofstream(config) << "IMAPAccount bench\nHost localhost\nPort " << peer.description["ports"]["imaps"]
                          << "\nUser " << peer.user << "\nPass " << peer.password
                          << "\nSSLType IMAPS\nCertificateFile " << peer.description["ca_cert"].get<std::string>()
                          << "\n\nIMAPStore remote\nAccount bench\n\nMaildirStore local\nPath " << (dir / "maildir/").string()
                          << "\nInbox " << (dir / "maildir/INBOX").string()
                          << "\n\nChannel pull\nFar :remote:\nNear :local:\nPatterns INBOX\nCreate Near\nSync Pull\n"
                             "SyncState *\n";
    const auto start = Clock::now();
    run("mbsync -q -c " + quoted(config.string()) + " pull");
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double sync_seconds(const Peer& peer, const fs::path& dir, std::int64_t& stored) {
    tw::store::open_store(dir);
    auto connection = tw::store::db::open_database(dir / "tanglewick.db", tw::store::db::worker_cache_kib);
    tw::store::db::migrate(connection);
    const auto account = account_of(peer);
    tw::store::db::execute(connection,
                           "INSERT INTO accounts(name, email, username, imap_host, imap_port, imap_security, "
                           "smtp_host, smtp_port, smtp_security) VALUES(?1, ?1, ?1, ?2, ?3, 'tls', 'localhost', 465, 'tls')",
                           {account.email, account.imap_host, account.imap_port});
    const std::int64_t id = connection.last_insert_rowid();
    tw::store::set_account_password(id, peer.password);
    tw::sync::SyncContext context;
    context.db_path = dir / "tanglewick.db";
    context.data_dir = dir;
    tw::sync::CachedSession cached;
    const auto start = Clock::now();
    tw::sync::sync_account(context, connection, id, cached, tw::sync::SyncRequest::Full, options_of(peer));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    stored = tw::store::db::query_one(connection, "SELECT count(*) FROM messages", {}, tw::store::db::read_integer);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <dovecot_full.json> [count]\n", argv[0]);
        return 2;
    }
    const int count = argc > 2 ? std::stoi(argv[2]) : 10000;
    try {
        const Peer peer = new_user(argv[1]);
        fill_inbox(peer, count);
        const fs::path work = fs::temp_directory_path() / ("tw-sync-bench-" + std::to_string(getpid()));
        fs::create_directories(work);
        const double mbsync = mbsync_seconds(peer, work / "mbsync");
        std::int64_t stored = 0;
        const double ours = sync_seconds(peer, work / "data", stored);
        fs::remove_all(work);
        std::printf("messages: %d (stored %lld)\n", count, static_cast<long long>(stored));
        std::printf("mbsync:      %.2f s, %.0f msgs/s\n", mbsync, count / mbsync);
        std::printf("tanglewick:  %.2f s, %.0f msgs/s\n", ours, count / ours);
        std::printf("ratio (tanglewick / mbsync msgs/s): %.2f\n", mbsync / ours);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
