// Speed of importing an mbox file: the import job reading a mailbox of
// 10,000 messages (median about 9 KB, mean about 107 KB) into a folder on
// this computer, beside the store's own parse + seal + index of the same
// messages as a download stores them (batches of 200, one transaction
// each). Both run in this process, one after the other, on fresh stores.
// Run inside a keyring (bench/run.sh does):
//   tests/peers/with-keyring.sh <release build>/bench/archive_import_bench [count] [directory]
// It prints messages per second of both and their ratio.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "archive/jobs/import_job.h"
#include "archive/jobs/job_registry.h"
#include "archive/mbox_writer.h"
#include "archive/private_file.h"
#include "content/message_fields.h"
#include "mail_corpus.h"
#include "store/db/connection.h"
#include "store/db/folders.h"
#include "store/db/message_rows.h"
#include "store/db/query.h"
#include "store/db/schema.h"
#include "store/db/transaction.h"
#include "store/open_store.h"

namespace {

namespace fs = std::filesystem;
namespace db = tw::store::db;
using Clock = std::chrono::steady_clock;

constexpr std::size_t batch_size = 200;

// A fresh data directory with one account and one folder on this computer.
struct Store {
    explicit Store(const fs::path& dir) : data_dir(dir) {
        fs::create_directories(dir);
        tw::store::open_store(dir);
        connection.emplace(db::open_database(database(), db::worker_cache_kib));
        db::migrate(*connection);
        db::execute(*connection,
                    "INSERT INTO accounts(name, email, username, imap_host, imap_port, imap_security, smtp_host, "
                    "smtp_port, smtp_security) VALUES('b', 'b@example.test', 'b', 'h', 993, 'tls', 'h', 465, 'tls')",
                    {});
        account = connection->last_insert_rowid();
        folder = db::create_local_folder(*connection, account, "Imported", std::nullopt).id;
    }
    fs::path database() const { return data_dir / "tanglewick.db"; }
    std::int64_t count() {
        return db::query_one(*connection, "SELECT count(*) FROM messages", {}, db::read_integer);
    }

    fs::path data_dir;
    std::optional<db::Connection> connection;
    std::int64_t account = 0;
    std::int64_t folder = 0;
};

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void write_mbox(const fs::path& path, const std::vector<std::string>& messages) {
    tw::archive::BufferedFileWriter out(tw::archive::create_private_file(path));
    for (std::size_t i = 0; i < messages.size(); ++i)
        out.write(tw::archive::write_mbox_message("s@example.test", 1'796'638'560 + static_cast<std::int64_t>(i),
                                                  messages[i], i % 2 == 0, i % 7 == 0));
    out.close();
}

// The store's own path: parse, then rows, sealed files and search rows in
// one transaction per batch.
double time_store_path(Store& store, const std::vector<std::string>& messages) {
    const auto start = Clock::now();
    for (std::size_t at = 0; at < messages.size(); at += batch_size) {
        std::vector<db::NewMessage> batch;
        std::vector<tw::records::ParsedMessage> parsed;
        for (std::size_t i = at; i < std::min(messages.size(), at + batch_size); ++i) {
            parsed.push_back(tw::content::parse_message_fields(messages[i], 0));
            batch.push_back({.raw = messages[i], .account_id = store.account, .folder_id = store.folder});
        }
        db::Transaction transaction(*store.connection);
        db::insert_messages(*store.connection, store.data_dir, batch, parsed);
        transaction.commit();
    }
    return seconds_since(start);
}

double time_import(Store& store, const fs::path& mbox) {
    tw::archive::jobs::JobRegistry registry;
    tw::archive::jobs::ProgressReporter reporter({});
    tw::archive::jobs::JobContext context(registry, reporter);
    const tw::archive::jobs::ImportArgs args{store.database(), store.data_dir, store.folder, {mbox}};
    const auto start = Clock::now();
    const auto result = tw::archive::jobs::run_import(args, context);
    const double seconds = seconds_since(start);
    if (!result.at("unreadable").empty()) throw std::runtime_error("the import found unreadable messages");
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 10'000;
    const fs::path root = (argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path()) / "tw-import-bench";
    fs::remove_all(root);
    fs::create_directories(root);

    std::vector<std::string> messages;
    const tw::bench::MailCorpus corpus;
    std::size_t bytes = 0;
    for (int n = 0; n < count; ++n) {
        messages.push_back(corpus.message(n, count).text);
        bytes += messages.back().size();
    }
    const fs::path mbox = root / "bench.mbox";
    write_mbox(mbox, messages);

    Store reference(root / "reference");
    const double store_seconds = time_store_path(reference, messages);
    Store imported(root / "imported");
    const double import_seconds = time_import(imported, mbox);
    if (reference.count() != count || imported.count() != count) {
        std::fprintf(stderr, "expected %d messages in each store\n", count);
        return 1;
    }

    const double store_rate = count / store_seconds;
    const double import_rate = count / import_seconds;
    std::printf("%d messages, %.1f MB\n", count, static_cast<double>(bytes) / 1e6);
    std::printf("store parse + seal + index: %8.0f messages/s (%.2f s)\n", store_rate, store_seconds);
    std::printf("mbox import job:            %8.0f messages/s (%.2f s)\n", import_rate, import_seconds);
    std::printf("import / store: %.2f (target: at least 0.50)\n", import_rate / store_rate);
    fs::remove_all(root);
    return 0;
}
