// The store's part of the unlock flow against a recording shell (the main
// loop belongs to the program's start-up), and the store-encrypt worker on
// real files.
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.h"
#include "records/codec.h"
#include "store/db/connection.h"
#include "store/db/query.h"
#include "store/key_cache.h"
#include "store/message_files.h"
#include "store/store_encryption.h"
#include "store/store_status.h"
#include "store/unlock_flow.h"
#include "store/unlock_state.h"
#include "store_test_support.h"
#include "support/temp_dir.h"

namespace tw::store {
namespace {

namespace fs = std::filesystem;

// Answers finish_unlock from another thread, as the main loop would.
class RecordingShell : public UnlockShell {
public:
    enum class Finish { succeed, fail, drop, refuse };

    explicit RecordingShell(fs::path dir) : dir_(std::move(dir)) {}

    fs::path data_dir() const override { return dir_; }
    void post_finish_unlock(FinishUnlockReply reply) override {
        if (finish == Finish::refuse) throw Error("the event loop has ended");
        state_seen_by_finish = unlock_state();
        main_thread = std::thread([this, reply = std::move(reply)]() mutable {
            if (finish == Finish::succeed) reply.set_value(std::nullopt);
            if (finish == Finish::fail) reply.set_value("the main window could not be built");
        });
    }
    ~RecordingShell() override {
        if (main_thread.joinable()) main_thread.join();
    }

    Finish finish = Finish::succeed;
    std::string state_seen_by_finish;
    std::thread main_thread;

private:
    fs::path dir_;
};

class UnlockFlow : public ::testing::Test {
protected:
    void SetUp() override {
        set_unlock_state("");
        set_store_status("on");
        remember_store_keys(data(), std::make_shared<const StoreKeys>(test::filled_key(0x17)));
    }
    const fs::path& data() const { return dir.path(); }

    test::TempDir dir;
};

void make_plain_database(const fs::path& path) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
    db::Connection connection(raw);
    connection.execute_batch("CREATE TABLE settings(key TEXT PRIMARY KEY, value TEXT); "
                             "INSERT INTO settings VALUES('a', 'b')");
}

TEST_F(UnlockFlow, StateTellsWhetherTheDirectoryHoldsMail) {
    EXPECT_EQ(records::write_compact(read_unlock_state(data())), R"({"has_data":false,"state":""})");
    fs::create_directories(data() / "mail");
    set_unlock_state("unlock");
    EXPECT_EQ(read_unlock_state(data()), (UnlockState{true, "unlock"}));
}

TEST_F(UnlockFlow, FinishingAnswersWhatTheMainThreadSent) {
    struct Case {
        RecordingShell::Finish finish;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {RecordingShell::Finish::succeed, std::nullopt},
        {RecordingShell::Finish::fail, "the main window could not be built"},
        {RecordingShell::Finish::drop, "receiving on a closed channel"},
        {RecordingShell::Finish::refuse, "the event loop has ended"},
    };
    for (const auto& c : cases) {
        RecordingShell shell(data());
        shell.finish = c.finish;
        EXPECT_EQ(run_finish_unlock(shell), c.expected);
    }
}

TEST_F(UnlockFlow, PlainDatabaseIsEncryptedBeforeTheStartUpFinishes) {
    make_plain_database(data() / "tanglewick.db");
    RecordingShell shell(data());
    set_unlock_state("encrypting");
    database_encrypt_thread(shell);

    EXPECT_FALSE(db::is_plain_sqlite(data() / "tanglewick.db"));
    EXPECT_EQ(shell.state_seen_by_finish, "encrypting");
    EXPECT_EQ(unlock_state(), "encrypting");
    EXPECT_EQ(store_status(), "on");
    db::Connection connection = db::open_database(data() / "tanglewick.db", db::worker_cache_kib);
    EXPECT_EQ(db::query_one(connection, "SELECT value FROM settings", {}, db::read_text), "b");
}

TEST_F(UnlockFlow, FailedEncryptionGoesOnWithThePlainDatabaseAndAFailedStartShows) {
    RecordingShell shell(data());  // no database file: the encryption fails
    shell.finish = RecordingShell::Finish::fail;
    database_encrypt_thread(shell);

    EXPECT_EQ(store_status(), "off: the database could not be encrypted (No such file or directory). Tanglewick "
                              "tries again when it next starts.");
    EXPECT_EQ(unlock_state(), "failed: the main window could not be built");
}

std::vector<std::string> run_store_encryption(const fs::path& data_dir) {
    std::vector<std::string> statuses;
    store_encrypt_thread(data_dir, [&](std::string text) { statuses.push_back(std::move(text)); });
    return statuses;
}

TEST_F(UnlockFlow, StoreEncryptionReportsProgressAndFailures) {
    for (int id = 1; id <= 450; ++id) test::write_text(plain_message_path(data(), 1, id), "m" + std::to_string(id));
    for (int id = 451; id <= 453; ++id) fs::create_directories(plain_message_path(data(), 1, id));  // unreadable

    EXPECT_EQ(run_store_encryption(data()),
              (std::vector<std::string>{"encrypting 0%", "encrypting 44%", "encrypting 88%",
                                        "on (3 files could not be encrypted; they are tried again next time)"}));
    EXPECT_EQ(read_message_file(data(), 1, 321), "m321");
    EXPECT_FALSE(fs::exists(plain_message_path(data(), 1, 321)));
    EXPECT_EQ(list_plain_message_files(data() / "mail").size(), 3u);  // tried again next time
    EXPECT_EQ(run_store_encryption(data() / "elsewhere"), std::vector<std::string>{"on"});
}

TEST_F(UnlockFlow, StoreEncryptionStartsOnlyWithAKeyAndAMailFolder) {
    const fs::path locked = dir / "locked";
    fs::create_directories(locked / "mail/1/001");
    test::write_text(locked / "mail/1/001/1.eml", "x");
    remember_store_error(locked, "locked");
    set_store_status("before");
    EXPECT_FALSE(start_store_encryption(locked));
    EXPECT_FALSE(start_store_encryption(data()));  // open, but no mail folder
    EXPECT_EQ(store_status(), "before");
    EXPECT_TRUE(fs::exists(locked / "mail/1/001/1.eml"));

    test::write_text(plain_message_path(data(), 2, 5), "five");
    EXPECT_TRUE(start_store_encryption(data()));
    for (int tries = 0; tries < 200 && store_status() != "on"; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_EQ(store_status(), "on");
    EXPECT_EQ(read_message_file(data(), 2, 5), "five");
}

}  // namespace
}  // namespace tw::store
