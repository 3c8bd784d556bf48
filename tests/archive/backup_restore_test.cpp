// Backup and restore jobs on real stores (real keyring): a round trip
// between two data directories, restoring twice, damage and a wrong
// password, what a restore takes from a hostile file (settings, accounts,
// folder names), cancelling, and a stored message that is gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/backup_records.h"
#include "archive/backup_writer.h"
#include "archive/jobs/backup_job.h"
#include "archive/jobs/restore_job.h"
#include "archive/backup_fixture.h"
#include "archive/jobs/restore_setup.h"
#include "archive/jobs_fixture.h"
#include "store/db/archive_rows.h"
#include "store/db/settings.h"
#include "store/secret_entries.h"
#include "store/store_test_support.h"

namespace {

using namespace tw::archive;
using namespace tw::archive::jobs;
using namespace tw::archive::test;
namespace fs = std::filesystem;

// With an hour allowed, a batch never closes because the machine is slow. The cancelling test
// needs this, since it expects exactly 200 messages to be kept.
constexpr BatchLimits no_time_limit{.age = std::chrono::hours(1)};

// Runs whole jobs and hands back their last progress, in which error is empty on success and
// result holds the counts. The stores are made by each test, so one backup can be restored into
// several of them.
class BackupRestoreTest : public ::testing::Test {
protected:
    JobProgress backup(TestStore& store, const fs::path& target) {
        BackupArgs args{store.database(), store.data_dir(), target, test_password, cheap_costs};
        // The job captures its arguments by value and so does not depend on this function's
        // locals.
        return runner.run("backup", [args](JobContext& context) { return run_backup(args, context); });
    }

    // The password defaults to the one backup() uses; only the wrong-password case gives another.
    JobProgress restore(TestStore& store, const fs::path& file, const std::string& password = test_password) {
        RestoreArgs args{store.database(), store.data_dir(), file, password, no_time_limit};
        return runner.run("restore", [args](JobContext& context) { return restore_backup(args, context); });
    }

    fs::path file() const { return files / "mail.tanglewick-backup"; }

    tw::test::TempDir files;
    // A handler set as on_progress stays for later runs too, so a test that cancels one job must
    // clear it before running the next.
    JobRunner runner;
};

// The source of most cases: an active account that accepted invalid
// certificates, an archived one, one with no folders here, folders on this
// computer with mail, a server folder whose mail stays out, and settings of
// every kind.
struct Source : TestStore {
    // The order of the calls matters. Restored accounts are checked by position, and message 4
    // must be the last one added outside the inbox, because a later case finds it by its highest
    // id.
    Source() {
        active = add_account("Ann@Example.test", false, true);
        archived = add_account("old@example.test", true);
        add_account("bare@example.test");
        const auto projects_2024 = add_local_folder(active, "Projects/2024");
        const auto keep = add_local_folder(active, "Keep");
        const auto old = add_local_folder(archived, "Old");
        add_message(active, projects_2024, numbered_message(1), true, true, true);
        add_message(active, projects_2024, numbered_message(2), false, false, false);
        // This message has no Message-ID. A restore cannot recognise it as already present, so it
        // is the one that doubles on a second restore.
        add_message(active, keep, numbered_message(3, false), true, false, false);
        add_message(archived, old, numbered_message(4), false, true, false);
        // The only message in a server folder. It is why a backup of this store counts four
        // messages and not five.
        add_message(active, add_server_folder(active, "INBOX", "inbox"), numbered_message(5));
        // Only sort and block_remote reach another computer. The rest must be stopped on the way,
        // the last one holding 100001 characters.
        for (const auto& [key, value] : std::map<std::string, std::string>{
                 {"sort", "date desc"},
                 {"block_remote", "1"},
                 {"layout", "stacked"},
                 {"remote_port", "47901"},
                 {"archive_local_1", "9"},
                 {"unknown_key", "x"},
                 {"index_attachments", std::string(100001, '1')}})
            tw::store::db::upsert_setting(db(), key, value);
    }
    std::int64_t active = 0;
    std::int64_t archived = 0;
};

// What a backup of the store should hold. The inbox is dropped by its folder name, and the rest
// can be compared directly with what the target has after a restore.
std::vector<StoredMessage> local_messages(TestStore& store) {
    auto messages = stored_messages(store);
    std::erase_if(messages, [](const StoredMessage& m) { return m.folder == "INBOX"; });
    return messages;
}

TEST_F(BackupRestoreTest, RoundTripBetweenTwoStores) {
    Source source;
    const JobProgress made = backup(source, file());
    ASSERT_FALSE(made.error) << *made.error;
    // Projects is a folder of its own beside Projects/2024, so with Keep and Old there are four.
    // All three accounts are in the file, the one without folders included.
    EXPECT_EQ(made.result, (nlohmann::json{{"accounts", 3}, {"file", file().string()}, {"folders", 4}, {"messages", 4}}));
    EXPECT_EQ(made.done, 4u);
    EXPECT_EQ(made.total, 4u);
    // The file holds mail, so only its owner may read or write it.
    EXPECT_EQ(tw::test::mode_of(file()), 0600u);
    EXPECT_FALSE(fs::exists(backup_temporary_path(file())));

    TestStore target;
    const JobProgress restored = restore(target, file());
    ASSERT_FALSE(restored.error) << *restored.error;
    // The archived account is added but is missing from need_password: only the two active ones
    // will have to log in again.
    EXPECT_EQ(restored.result, (nlohmann::json{{"accounts_added", {"Label of Ann@Example.test", "Label of old@example.test",
                                                                   "Label of bare@example.test"}},
                                               {"already_here", 0},
                                               {"folders", 4},
                                               {"messages", 4},
                                               {"need_password", {"Label of Ann@Example.test",
                                                                  "Label of bare@example.test"}}}));
    // Compares folder, flags and raw bytes in one step, so a message that changed on the way fails
    // here even when the counts agree.
    EXPECT_EQ(stored_messages(target), local_messages(source));
    // One file for each restored message and none left over.
    EXPECT_EQ(target.message_files(), 4u);

    const auto accounts = tw::store::db::list_accounts(target.db());
    ASSERT_EQ(accounts.size(), 3u);
    EXPECT_FALSE(accounts[0].accept_invalid_certs);  // asked again, where the servers are shown
    EXPECT_FALSE(accounts[0].archive);
    // Being archived survives the trip, unlike the acceptance of invalid certificates.
    EXPECT_TRUE(accounts[1].archive);
    EXPECT_EQ(accounts[0].auth_type, "password");
    EXPECT_EQ(accounts[0].imap_host, "imap.example.test");
    EXPECT_EQ(accounts[0].smtp_port, 465);
}

TEST_F(BackupRestoreTest, ARestoreWritesOnlySettingsThatTravelAndThatTheSettingsPageCouldWrite) {
    Source source;
    ASSERT_FALSE(backup(source, file()).error);
    TestStore target;
    // A value already set here wins: the backup says "date desc", and "subject asc" must still be
    // there afterwards.
    tw::store::db::upsert_setting(target.db(), "sort", "subject asc");
    ASSERT_FALSE(restore(target, file()).error);
    const auto settings = tw::store::db::read_all_settings(target.db());
    // The whole table is compared, so any further setting that a restore wrote would fail the test
    // as well.
    EXPECT_EQ(settings, (std::map<std::string, std::string>{{"block_remote", "1"}, {"sort", "subject asc"}}));
}

TEST_F(BackupRestoreTest, RestoringTwiceAddsNothingButMessagesWithoutMessageId) {
    Source source;
    ASSERT_FALSE(backup(source, file()).error);
    TestStore target;
    ASSERT_FALSE(restore(target, file()).error);
    const JobProgress again = restore(target, file());
    ASSERT_FALSE(again.error) << *again.error;
    // Accounts are matched by address and messages by Message-ID. The count of four folders covers
    // those found as well as those made, since the table still holds four. The one message is
    // number 3, which has no Message-ID, and so the total goes from four to five.
    EXPECT_EQ(again.result, (nlohmann::json{{"accounts_added", nlohmann::json::array()},
                                            {"already_here", 3},
                                            {"folders", 4},
                                            {"messages", 1},
                                            {"need_password", nlohmann::json::array()}}));
    EXPECT_EQ(target.count("SELECT count(*) FROM accounts"), 3);
    EXPECT_EQ(target.count("SELECT count(*) FROM folders"), 4);
    EXPECT_EQ(target.count("SELECT count(*) FROM messages"), 5);

    // Onto the computer it came from: every account matches by address.
    const JobProgress home = restore(source, file());
    ASSERT_FALSE(home.error);
    EXPECT_EQ(home.result->at("accounts_added"), nlohmann::json::array());
    EXPECT_EQ(home.result->at("already_here"), 3);
}

TEST_F(BackupRestoreTest, ARestoredAccountNeverUsesAPasswordLeftUnderItsId) {
    Source source;
    ASSERT_FALSE(backup(source, file()).error);
    TestStore target;  // a store started again: ids begin at 1, the keyring remembers
    // The keyring is not part of a data directory, so an entry can outlive its store. The first
    // account restored here gets id 1 and would otherwise log in with this old password.
    tw::store::set_account_password(1, "password of an account deleted long ago");
    ASSERT_FALSE(restore(target, file()).error);
    // The lookup has to fail, which shows that the restore removed the entry and did not merely
    // list the account under need_password.
    EXPECT_TRUE(tw::test::error_of([] { tw::store::get_account_password(1); })
                    .starts_with("no saved password for this account"));
}

TEST_F(BackupRestoreTest, AnAddressThatDiffersOnlyInCaseIsTheSameAccount) {
    Source source;
    ASSERT_FALSE(backup(source, file()).error);
    TestStore target;
    const auto here = target.add_account("ann@example.TEST");
    const JobProgress restored = restore(target, file());
    ASSERT_FALSE(restored.error);
    // The matched account was already here and is not asked for a password again. Its folders
    // still arrive: Projects, Projects/2024 and Keep make three under the existing id.
    EXPECT_EQ(restored.result->at("need_password"), nlohmann::json({"Label of bare@example.test"}));
    EXPECT_EQ(target.count("SELECT count(*) FROM folders WHERE account_id = " + std::to_string(here)), 3);
}

TEST_F(BackupRestoreTest, AWrongPasswordAndDamageAreToldApart) {
    Source source;
    // Thirty messages of 100,000 bytes each, on top of the four in the source, give 34. That is
    // about 3 MB which compression cannot shrink, so damage can strike after some messages have
    // already been read.
    for (int n = 10; n < 40; ++n)
        source.add_message(source.active, source.add_local_folder(source.active, "Keep"),
                           numbered_message(n, true, noise(100'000, static_cast<std::uint64_t>(n))));  // incompressible: several chunks
    ASSERT_FALSE(backup(source, file()).error);
    const std::string whole = file_bytes(file());
    // Guards the set-up: with fewer chunks there would be nothing to reorder, and a cut might
    // leave no whole message.
    ASSERT_GT(whole.size(), 2u * backup_chunk_data);

    TestStore target;
    // A wrong password is noticed before anything is written, so the target has no accounts
    // afterwards.
    EXPECT_EQ(restore(target, file(), "not the password").error, wrong_password_text);
    EXPECT_EQ(target.count("SELECT count(*) FROM accounts"), 0);

    struct Damage {
        const char* name;
        std::string bytes;
    };
    std::string flipped = whole;
    // Changes a single bit and leaves the length as it was, so only a check of the content can
    // notice it.
    flipped[whole.size() - 100] ^= 0x01;
    // The second and third chunks change places.
    const std::vector<Chunk> chunks = chunks_of(whole);
    ASSERT_GE(chunks.size(), 3u);
    const auto bytes_of = [&](const Chunk& chunk) { return whole.substr(chunk.offset, chunk.size); };
    // Everything before the second chunk, then the third, then the second, then the rest. Each
    // chunk is intact and the length is unchanged, so what gives the damage away is the position
    // of the chunks.
    const std::string reordered = whole.substr(0, chunks[1].offset) + bytes_of(chunks[2]) + bytes_of(chunks[1]) +
                                  whole.substr(chunks[2].offset + chunks[2].size);
    std::vector<Damage> damages{{"cut in the middle", whole.substr(0, whole.size() / 2 + 1000)},
                                {"bit flipped near the end", flipped},
                                {"chunks reordered", reordered}};
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.name);
        // A new store for each kind of damage; messages kept from an earlier case would upset the
        // count.
        TestStore fresh;
        const fs::path damaged = files / "damaged.tanglewick-backup";
        put_file(damaged, damage.bytes);
        const JobProgress restored = restore(fresh, damaged);
        // Messages read before the damage stay. The bounds demand at least one and fewer than all
        // 34, because the exact number depends on where the damage falls.
        const auto kept = static_cast<std::uint64_t>(fresh.count("SELECT count(*) FROM messages"));
        EXPECT_GT(kept, 0u);
        EXPECT_LT(kept, 34u);
        // The number in the report must be the number really stored, not the number read before
        // the last batch was given up.
        EXPECT_EQ(restored.error, damage_report(std::string(damaged_backup_text), kept));
        // As many files as rows: an abandoned batch must take its files with it.
        EXPECT_EQ(fresh.message_files(), kept);
    }
}

TEST(DamageReport, CountsInTheRightNumber) {
    // Zero takes the plural; only exactly one has the singular.
    EXPECT_EQ(damage_report("Damaged.", 0), "Damaged. 0 messages were restored before the damage.");
    EXPECT_EQ(damage_report("Damaged.", 1), "Damaged. 1 message was restored before the damage.");
    EXPECT_EQ(damage_report("Damaged.", 2), "Damaged. 2 messages were restored before the damage.");
}

// A backup written straight through the format, for what our own backup
// never holds.
void write_crafted(const fs::path& path, const BackupHeaderContent& header,
                   const std::vector<std::pair<std::int64_t, std::string>>& messages) {
    auto writer = create_backup_writer(path, test_password, cheap_costs);
    write_backup_record(*writer, BackupRecordKind::header, backup_header_object(header, "2026-12-12T23:16:00+01:00"));
    for (const auto& [folder, raw] : messages)
        write_backup_record(*writer, BackupRecordKind::message, backup_message_object({folder, 0, true, false, false}),
                            raw);
    write_backup_record(*writer, BackupRecordKind::end, backup_end_object(messages.size()));
    finish_backup_writer(*writer);
}

// Its login type and its acceptance of invalid certificates are values a restore must not take
// over; the folder name test checks that neither arrives.
tw::records::Account backup_account(std::int64_t id, const std::string& email) {
    tw::records::Account account;
    account.id = id;
    account.name = email;
    account.email = email;
    account.auth_type = "oauth2";
    account.accept_invalid_certs = true;
    return account;
}

TEST_F(BackupRestoreTest, FolderNamesAreWalkedPartByPart) {
    BackupHeaderContent header;
    header.accounts = {backup_account(7, "a@example.test")};
    // Names are split at the slash, each part is trimmed and empty parts are dropped. The first
    // two entries therefore both mean Projects/2024, and the third is its parent. The fourth
    // belongs to account 99, which the header does not have.
    header.folders = {{1, 7, " Projects /2024"}, {2, 7, "Projects//2024"}, {3, 7, "Projects"}, {4, 99, "Lost"}};
    write_crafted(file(), header, {{1, numbered_message(1)}, {2, numbered_message(2)}, {4, numbered_message(3)}});
    TestStore target;
    const JobProgress restored = restore(target, file());
    ASSERT_FALSE(restored.error) << *restored.error;
    // Three entries found a place, though they share two rows: Projects and Projects/2024.
    EXPECT_EQ(restored.result->at("folders"), 3);
    EXPECT_EQ(restored.result->at("messages"), 2);  // the message of the folder without account is skipped
    EXPECT_EQ(target.count("SELECT count(*) FROM folders"), 2);
    EXPECT_EQ(target.count("SELECT count(*) FROM messages m JOIN folders f ON f.id = m.folder_id "
                           "WHERE f.name = 'Projects/2024'"),
              2);
    const auto account = tw::store::db::list_accounts(target.db()).at(0);
    // The crafted account said oauth2 and accepted invalid certificates. Both are reset, so a file
    // cannot weaken how this computer connects.
    EXPECT_EQ(account.auth_type, "password");
    EXPECT_FALSE(account.accept_invalid_certs);

    // After trimming no part is left. A folder without a name stops the restore with an error of
    // its own, while a folder without an account is merely skipped.
    header.folders = {{1, 7, " / "}};
    write_crafted(file(), header, {});
    TestStore other;
    EXPECT_EQ(restore(other, file()).error, nameless_folder_text);
}

TEST_F(BackupRestoreTest, CancellingKeepsWholeBatchesAndTheirFiles) {
    BackupHeaderContent header;
    header.accounts = {backup_account(1, "a@example.test")};
    header.folders = {{1, 1, "Keep"}};
    std::vector<std::pair<std::int64_t, std::string>> messages;
    // 260 messages take the job past its 250th with some still to come, so the cancel arrives
    // while it is at work.
    for (int n = 1; n <= 260; ++n) messages.emplace_back(1, numbered_message(n));
    write_crafted(file(), header, messages);
    TestStore target;
    runner.on_progress = [&](const nlohmann::ordered_json& payload) {
        // By the 250th message the first 200 have been committed. Messages 201 to 250 are in an
        // open batch, which the cancel throws away together with their files.
        if (payload["text"] == "250 messages") runner.registry.cancel_job();
    };
    EXPECT_EQ(restore(target, file()).error, cancelled_text);
    EXPECT_EQ(target.count("SELECT count(*) FROM messages"), 200);
    EXPECT_EQ(target.message_files(), 200u);
    EXPECT_EQ(target.count("SELECT count(*) FROM folders"), 1);  // set up before the messages: stays
}

TEST_F(BackupRestoreTest, ABackupWithNoLocalFoldersStillCarriesAccountsAndSettings) {
    TestStore source;
    source.add_message(source.add_account("a@example.test"), source.add_server_folder(1, "INBOX", "inbox"),
                       numbered_message(1));
    // A setting that does travel, so that the backup has something to carry besides the account.
    tw::store::db::upsert_setting(source.db(), "reply_window", "true");
    const JobProgress made = backup(source, file());
    ASSERT_FALSE(made.error);
    EXPECT_EQ(made.result->at("folders"), 0);
    // The one message is in a server folder. A backup without any mail is still a success, not an
    // error.
    EXPECT_EQ(made.result->at("messages"), 0);
    TestStore target;
    ASSERT_FALSE(restore(target, file()).error);
    EXPECT_EQ(tw::store::db::get_setting(target.db(), "reply_window"), "true");
    EXPECT_EQ(target.count("SELECT count(*) FROM accounts"), 1);
}

TEST_F(BackupRestoreTest, AFailedOrCancelledBackupLeavesTheTargetAsItWas) {
    Source source;
    // The highest id outside the inbox belongs to message 4. It lies in the archived account,
    // which is why its file is looked up under that account below.
    const auto gone = source.count("SELECT max(id) FROM messages WHERE folder_id <> "
                                   "(SELECT id FROM folders WHERE role = 'inbox')");
    // Stands for a file the user already has. Neither of the two failing runs may touch it.
    put_file(file(), "an older file under the chosen name");

    runner.on_progress = [&](const nlohmann::ordered_json& payload) {
        // Two of the four messages are done at this point, so the job is stopped while it is
        // writing.
        if (payload["done"] == 2) runner.registry.cancel_job();
    };
    EXPECT_EQ(backup(source, file()).error, cancelled_text);
    // Without this the second run would be cancelled at the same point and the missing file might
    // never be reached.
    runner.on_progress = {};

    // Removes only the file and leaves the row, so the database still promises a message that
    // cannot be read. A backup must fail then and name it, whereas an export counts such a message
    // as missing and goes on.
    fs::remove(tw::store::message_file_path(source.data_dir(), source.archived, gone));
    EXPECT_EQ(backup(source, file()).error, "message " + std::to_string(gone) + " could not be read");

    // Checked after both runs: the chosen name changes only when a backup succeeds, and no
    // temporary file stays beside it.
    EXPECT_EQ(file_bytes(file()), "an older file under the chosen name");
    EXPECT_FALSE(fs::exists(backup_temporary_path(file())));
}

}  // namespace
