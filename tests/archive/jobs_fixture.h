#pragma once
// Stores for the job tests: a data directory with an unlocked store (real
// keyring) and a migrated database, messages stored as the program stores
// them (row, sealed file, search row), and jobs run on their own thread
// until they end.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/jobs/job_registry.h"
#include "content/message_fields.h"
#include "records/account.h"
#include "store/db/accounts.h"
#include "store/db/connection.h"
#include "store/db/folders.h"
#include "store/db/message_rows.h"
#include "store/db/query.h"
#include "store/db/schema.h"
#include "store/message_files.h"
#include "store/open_store.h"
#include "support/sample_account.h"
#include "support/temp_dir.h"

namespace tw::archive::test {

namespace db = store::db;

// One data directory with its store.
class TestStore {
public:
    TestStore() {
        store::open_store(dir.path());
        connection.emplace(db::open_database(database(), db::worker_cache_kib));
        db::migrate(*connection);
    }

    std::filesystem::path database() const { return dir / "tanglewick.db"; }
    const std::filesystem::path& data_dir() const { return dir.path(); }
    db::Connection& db() { return *connection; }

    std::int64_t add_account(const std::string& email, bool archived = false, bool accept_invalid_certs = false) {
        records::AccountInput input = tw::test::sample_account_input("Label of " + email, email);
        input.accept_invalid_certs = accept_invalid_certs;
        const std::int64_t id = db::upsert_account(db(), input);
        if (archived) db::execute(db(), "UPDATE accounts SET archive = 1 WHERE id = ?1", {id});
        return id;
    }

    // A folder on this computer; "A/B" makes A, then B inside it.
    std::int64_t add_local_folder(std::int64_t account_id, const std::string& name) {
        std::optional<records::FolderInfo> parent;
        std::string path = db::local_folder_prefix;
        std::size_t begin = 0;
        for (;;) {
            const std::size_t slash = name.find('/', begin);
            const std::string part = name.substr(begin, slash - begin);
            path += (parent ? "/" : "") + part;
            auto found = db::find_folder_by_path(db(), account_id, path);
            parent = found ? std::move(found) : db::create_local_folder(db(), account_id, part, parent);
            if (slash == std::string::npos) return parent->id;
            begin = slash + 1;
        }
    }

    std::int64_t add_server_folder(std::int64_t account_id, const std::string& path, const std::string& role = "") {
        db::execute(db(), "INSERT INTO folders(account_id, path, name, delim, role) VALUES(?1, ?2, ?2, '/', ?3)",
                    {account_id, path, role});
        return db().last_insert_rowid();
    }

    std::int64_t add_message(std::int64_t account_id, std::int64_t folder_id, const std::string& raw,
                             bool seen = false, bool flagged = false, bool answered = false) {
        db::NewMessage message{.raw = raw,
                               .account_id = account_id,
                               .folder_id = folder_id,
                               .seen = seen,
                               .flagged = flagged,
                               .answered = answered};
        return db::insert_message(db(), data_dir(), message, content::parse_message_fields(raw, 1'000'000'000));
    }

    std::int64_t count(const std::string& sql) {
        return db::query_one(db(), sql, {}, db::read_integer, db::Caching::once);
    }

    // The sealed files under mail/, which must match the message rows.
    std::size_t message_files() const {
        std::size_t files = 0;
        const auto mail = dir / "mail";
        if (!std::filesystem::exists(mail)) return 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(mail))
            if (entry.path().extension() == ".tgx") ++files;
        return files;
    }

    tw::test::TempDir dir;
    std::optional<db::Connection> connection;
};

// One stored message as the tests compare them.
struct StoredMessage {
    std::string raw;
    bool seen = false;
    bool flagged = false;
    bool answered = false;
    std::string folder;  // the folder's name

    bool operator==(const StoredMessage&) const = default;
    bool operator<(const StoredMessage& other) const { return raw < other.raw; }
};

inline std::vector<StoredMessage> stored_messages(TestStore& store) {
    std::vector<StoredMessage> out;
    db::Statement statement = store.db().prepare(
        "SELECT m.id, m.account_id, m.seen, m.flagged, m.answered, f.name FROM messages m "
        "JOIN folders f ON f.id = m.folder_id");
    while (statement.step()) {
        const db::Row row = statement.row();
        out.push_back({store::read_message_file(store.data_dir(), row.integer(1), row.integer(0)), row.boolean(2),
                       row.boolean(3), row.boolean(4), row.text(5)});
    }
    std::sort(out.begin(), out.end());
    return out;
}

// "Message n" with CRLF line ends, a Message-ID unless told otherwise.
inline std::string numbered_message(int n, bool with_id = true, const std::string& body = "") {
    std::string raw = "From: Sender " + std::to_string(n) + " <sender" + std::to_string(n) +
                      "@example.test>\r\nTo: me@example.test\r\nSubject: Message " + std::to_string(n) +
                      "\r\nDate: Tue, 01 Sep 2026 10:" + std::to_string(10 + n % 50) + ":00 +0000\r\n";
    if (with_id) raw += "Message-ID: <m" + std::to_string(n) + "@example.test>\r\n";
    return raw + "\r\n" + (body.empty() ? "Body of message " + std::to_string(n) : body) + "\r\n";
}

// Runs a job body on the registry's thread and answers its final state.
class JobRunner {
public:
    jobs::JobProgress run(const std::string& kind, jobs::JobBody body) {
        // A clock that jumps a second at every look lets every report through.
        auto clock = [at = std::chrono::steady_clock::time_point{}]() mutable { return at += std::chrono::seconds(1); };
        registry.start_job(kind, std::make_shared<jobs::ProgressReporter>(progress_emitter(), clock), {},
                           std::move(body));
        registry.wait();
        return *registry.current_job();
    }

    // Called with every progress report and the final state, on the job's
    // thread.
    std::function<void(const nlohmann::ordered_json&)> on_progress;
    jobs::JobRegistry registry;

private:
    jobs::ProgressEmitter progress_emitter() {
        return [this](const nlohmann::ordered_json& payload) {
            if (on_progress) on_progress(payload);
        };
    }
};

}  // namespace tw::archive::test
