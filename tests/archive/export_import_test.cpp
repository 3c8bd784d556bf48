// Export and import jobs on real stores (real keyring): an mbox round trip
// that keeps count, flags and bytes and that Python's mailbox module reads,
// eml files, what an import skips and refuses, size caps, and cancelling
// between messages and in the middle of reading a file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "archive/export_names.h"
#include "archive/jobs/export_job.h"
#include "archive/jobs/import_job.h"
#include "archive/jobs_fixture.h"
#include "base/unix_time.h"
#include "store/store_test_support.h"

namespace {

using namespace tw::archive;
using namespace tw::archive::jobs;
using namespace tw::archive::test;
namespace fs = std::filesystem;

// One account with two local folders: most exports read from keep and imports write to back. A
// message can thus leave and return within one store and be compared with its original.
class ExportImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        account = store.add_account("work@example.test");
        // Account names become directory names in an export, so a fixed name makes the expected
        // paths predictable.
        tw::store::db::execute(store.db(), "UPDATE accounts SET name = 'Work' WHERE id = ?1", {account});
        keep = store.add_local_folder(account, "Projects/2024");
        back = store.add_local_folder(account, "Back");
    }

    JobProgress export_folders(std::vector<std::int64_t> ids, bool eml) {
        ExportArgs args{store.database(), store.data_dir(), std::move(ids), eml, files.path()};
        return runner.run("export", [args](JobContext& context) { return run_export(args, context); });
    }

    ImportArgs import_args(std::int64_t folder, std::vector<fs::path> paths) {
        // An hour for each batch leaves its size as the only limit in these tests, which makes the
        // 200 messages kept after a cancel exact.
        return {store.database(), store.data_dir(), folder, std::move(paths), {.age = std::chrono::hours(1)}};
    }

    JobProgress import_files(std::int64_t folder, std::vector<fs::path> paths) {
        return import_with(import_args(folder, std::move(paths)));
    }

    // Kept apart from import_files so that a test can change the arguments first, for example to
    // lower the size cap.
    JobProgress import_with(const ImportArgs& args) {
        return runner.run("import", [args](JobContext& context) { return run_import(args, context); });
    }

    // Worked out from the clock at each call. The tests compare it with the folder the job
    // reports.
    fs::path export_root() const { return files / export_root_name(tw::unix_now()); }

    fs::path write_file(const std::string& name, const std::string& bytes) {
        const fs::path path = files / name;
        tw::test::write_text(path, bytes);
        return path;
    }

    std::vector<StoredMessage> messages_in(const std::string& folder) {
        auto messages = stored_messages(store);
        std::erase_if(messages, [&](const StoredMessage& m) { return m.folder != folder; });
        // The folder name is cleared so that the same message in two folders compares as equal.
        for (auto& m : messages) m.folder.clear();
        return messages;
    }

    TestStore store;
    tw::test::TempDir files;
    JobRunner runner;
    std::int64_t account = 0;
    std::int64_t keep = 0;
    std::int64_t back = 0;
};

// Messages whose bodies hold every line an mbox must quote or leave alone.
void fill_for_mbox(TestStore& store, std::int64_t account, std::int64_t folder) {
    // Three lines hold "From " with a space, two of them already behind quote marks; "From" alone
    // and "Fromage" only look similar. A round trip must return each with exactly the marks it
    // had, so an import may not simply strip them all.
    store.add_message(account, folder, numbered_message(1, true, "From here\r\n>From there\r\n>>From far\r\nFrom\r\nFromage"),
                      true, true);
    store.add_message(account, folder, numbered_message(2), false, false);
    store.add_message(account, folder, numbered_message(3, false), true, false);
    // The body starts with empty lines, which must not be mistaken for the gap between two
    // messages.
    store.add_message(account, folder, numbered_message(4, true, "\r\n\r\nlast line"), false, true);
}

// Script and path are put between single quotes for the shell, so neither may contain one. The
// script uses double quotes for this reason.
std::string run_python(const std::string& script, const fs::path& argument) {
    const std::string command = "/usr/bin/python3 -c '" + script + "' '" + argument.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    // Waits for Python to end and checks its exit status; a script that failed could otherwise
    // pass for one that printed little.
    EXPECT_EQ(::pclose(pipe), 0);
    return out;
}

TEST_F(ExportImportTest, AnMboxExportImportsBackWithCountFlagsAndBytes) {
    fill_for_mbox(store, account, keep);
    // There is no folder 999. It is passed over without an error and does not count as missing,
    // which is a count of messages.
    const JobProgress exported = export_folders({keep, 999}, false);
    ASSERT_FALSE(exported.error) << *exported.error;
    EXPECT_EQ(exported.result, (nlohmann::json{{"folder", export_root().string()}, {"folders", 1}, {"messages", 4},
                                               {"missing", 0}}));
    EXPECT_EQ(exported.text, "On this computer \u203A Projects \u203A 2024");
    // The folder's path becomes directories, and its last part names the file.
    const fs::path mbox = export_root() / "Work" / "On this computer" / "Projects" / "2024.mbox";
    ASSERT_TRUE(fs::exists(mbox));
    EXPECT_EQ(tw::test::mode_of(mbox), 0600u);

    const std::string listing = run_python(
        "import mailbox, sys\n"
        "for m in mailbox.mbox(sys.argv[1]): print(m[\"Subject\"], m.get_flags(), m.get_payload().count(\"From \"))",
        mbox);
    // Another program's reading of the file. R marks a message as read, so 1 and 3 have it.
    // Messages 1 and 4 are flagged, which does not show in these letters but must still survive
    // the import below. The 3 counts the "From " lines in the first body.
    EXPECT_EQ(listing, "Message 1 RO 3\nMessage 2 O 0\nMessage 3 RO 0\nMessage 4 O 0\n");

    const JobProgress imported = import_files(back, {mbox});
    ASSERT_FALSE(imported.error) << *imported.error;
    // Nothing counts as already here although the originals are in the same store: duplicates are
    // looked for in the target folder only.
    EXPECT_EQ(imported.result, (nlohmann::json{{"already_here", 0}, {"folder", "Back"}, {"messages", 4},
                                               {"unreadable", nlohmann::json::array()}}));
    auto originals = messages_in("Projects/2024");
    // The answered mark is left out of the comparison; the trip is only expected to keep the text
    // and the seen and flagged marks.
    for (auto& m : originals) m.answered = false;
    EXPECT_EQ(messages_in("Back"), originals);

    const JobProgress again = import_files(back, {mbox});
    EXPECT_EQ(again.result->at("already_here"), 3);
    EXPECT_EQ(again.result->at("messages"), 1);  // the one without a Message-ID
}

TEST_F(ExportImportTest, EmlFilesKeepTheirBytesAndDoNotReplaceEachOther) {
    // Bare line feeds show that an eml export writes the stored bytes as they are; an import, by
    // contrast, converts line ends.
    const std::string lf_only = "From: a@example.test\nSubject: Same\nDate: Tue, 01 Sep 2026 10:00:00 +0000\n\nText\n";
    store.add_message(account, keep, lf_only, true, false);
    store.add_message(account, keep, lf_only + "more\n", false, false);
    const auto gone = store.add_message(account, keep, numbered_message(9));
    // The row stays and the file is gone. The export goes on, reports one missing message and
    // leaves no empty file in its place.
    fs::remove(tw::store::message_file_path(store.data_dir(), account, gone));

    const JobProgress first = export_folders({keep}, true);
    ASSERT_FALSE(first.error) << *first.error;
    EXPECT_EQ(first.result->at("messages"), 2);
    EXPECT_EQ(first.result->at("missing"), 1);
    const fs::path directory = export_root() / "Work" / "On this computer" / "Projects" / "2024";
    // The name comes from the Date and Subject headers, here 10:00 as 1000. The second message
    // would get the same name, so it receives (2) and both are kept.
    EXPECT_EQ(tw::test::read_text(directory / "2026-09-01 1000 Same.eml"), lf_only);
    EXPECT_EQ(tw::test::read_text(directory / "2026-09-01 1000 Same (2).eml"), lf_only + "more\n");
    EXPECT_EQ(tw::test::mode_of(directory / "2026-09-01 1000 Same.eml"), 0600u);
    EXPECT_FALSE(fs::exists(directory / "2026-09-01 1019 Message 9.eml"));

    const JobProgress second = export_folders({keep}, true);
    // A second export on the same day starts a folder of its own and does not mix its files with
    // those of the first.
    EXPECT_EQ(second.result->at("folder"), export_root().string() + " (2)");
}

TEST_F(ExportImportTest, AnImportedMessageIsStoredWithCrLfLineEnds) {
    // The extension is recognised in capitals too. One line already ends in CR LF, and it must not
    // gain a second CR when the others are converted.
    const fs::path eml = write_file("Letter.EML", "From: a@example.test\nSubject: Bare\nMessage-ID: <bare@x>\n\nOne\nTwo\r\n");
    ::utimensat(AT_FDCWD, eml.c_str(), std::array<timespec, 2>{{{1'700'000'000, 0}, {1'700'000'000, 0}}}.data(), 0);
    const JobProgress imported = import_files(back, {eml});
    ASSERT_FALSE(imported.error) << *imported.error;
    const auto messages = messages_in("Back");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].raw, "From: a@example.test\r\nSubject: Bare\r\nMessage-ID: <bare@x>\r\n\r\nOne\r\nTwo\r\n");
    // An eml file says nothing about having been read, so its message arrives as seen and does not
    // show up as new mail.
    EXPECT_TRUE(messages[0].seen);
    EXPECT_FALSE(messages[0].flagged);
    // No Date header: the file's time stands in.
    EXPECT_EQ(store.count("SELECT date FROM messages WHERE folder_id = " + std::to_string(back)), 1'700'000'000);
}

TEST_F(ExportImportTest, StatusLinesDecideWhatIsImportedAndHow) {
    // In the Mozilla status 0008 means deleted, and 0005 joins read (0001) and flagged (0004). The
    // plain Status line O lacks the R for read. The "From inside" line follows text and not an
    // empty line, so it belongs to the body and starts no message.
    const std::string box =
        "From a@x Mon Jan  1 00:00:00 2026\nX-Mozilla-Status: 0008\nSubject: deleted\nMessage-ID: <1@x>\n\nbody\n\n"
        "From a@x Mon Jan  1 00:00:00 2026\nX-Mozilla-Status: 0005\nSubject: seen flagged\nMessage-ID: <2@x>\n\nbody\n"
        "From inside, not after an empty line\n\n"
        "From a@x Mon Jan  1 00:00:00 2026\nStatus: O\nSubject: unseen\nMessage-ID: <3@x>\n\nbody\n\n"
        "From a@x Mon Jan  1 00:00:00 2026\nSubject: plain\nMessage-ID: <4@x>\n\nbody\n";
    const JobProgress imported = import_files(back, {write_file("box", box)});
    ASSERT_FALSE(imported.error) << *imported.error;
    EXPECT_EQ(imported.result->at("messages"), 3);
    EXPECT_EQ(store.count("SELECT count(*) FROM messages WHERE subject = 'deleted'"), 0);
    // Both marks in one number: seen counts two and flagged one. 3 is both, 0 is neither, and 2,
    // for the message without any status line, is seen only.
    EXPECT_EQ(store.count("SELECT seen * 2 + flagged FROM messages WHERE subject = 'seen flagged'"), 3);
    EXPECT_EQ(store.count("SELECT seen * 2 + flagged FROM messages WHERE subject = 'unseen'"), 0);
    EXPECT_EQ(store.count("SELECT seen * 2 + flagged FROM messages WHERE subject = 'plain'"), 2);
    // The size shows what is stored: no separator, no status line and no empty line before the
    // next message, with every line end as CR LF and the inner From line kept.
    EXPECT_EQ(store.count("SELECT count(*) FROM messages WHERE subject = 'seen flagged' AND size = " +
                          std::to_string(std::string("Subject: seen flagged\r\nMessage-ID: "
                                                     "<2@x>\r\n\r\nbody\r\nFrom inside, not after an empty line\r\n")
                                             .size())),
              1);
}

TEST_F(ExportImportTest, FilesThatGiveNoMessageAreNamedAndTheRestImported) {
    const std::string one = "From a@x Mon Jan  1 00:00:00 2026\nSubject: one\nMessage-ID: <one@x>\n\nbody\n";
    const std::string big = "From a@x Mon Jan  1 00:00:00 2026\nSubject: big\n\n" + std::string(3000, 'b') + "\n";
    // The name ".eml" is all stem and has no extension, so that file is read as an mbox and gives
    // message one. box.mbox holds the same message again, which is the one already here, and then
    // one that is too big.
    ImportArgs args = import_args(back, {write_file(".eml", one), write_file("letter.txt", "no separator here\n"),
                                         write_file("big.eml", "Subject: big\n\n" + std::string(3000, 'b')),
                                         write_file("box.mbox", one + "\n" + big), files / "missing.mbox"});
    // Far above the small message and below the bodies of 3000 bytes, so only the two big ones are
    // refused.
    args.max_message_bytes = 2000;
    const JobProgress imported = import_with(args);
    ASSERT_FALSE(imported.error) << *imported.error;
    // For an mbox the position is named as well, since its other messages were read. Files without
    // a separator, too large or not there appear under their plain name.
    EXPECT_EQ(imported.result, (nlohmann::json{{"already_here", 1},
                                               {"folder", "Back"},
                                               {"messages", 1},
                                               {"unreadable", {"letter.txt", "big.eml", "box.mbox (message 2)",
                                                               "missing.mbox"}}}));
}

TEST_F(ExportImportTest, OnlyAFolderOnThisComputerTakesAnImport) {
    const auto inbox = store.add_server_folder(account, "INBOX", "inbox");
    // The file does not exist, yet the error is about the folder: the target is checked before any
    // file is opened.
    EXPECT_EQ(import_files(inbox, {files / "never opened.mbox"}).error, import_not_local_text);
    // The folder is checked even when there is nothing to import.
    EXPECT_EQ(import_files(9999, {}).error, folder_gone_text);
}

TEST_F(ExportImportTest, CancellingDuringThe250thMessageKeepsTheFirst200) {
    std::string box;
    for (int n = 1; n <= 260; ++n) {
        std::string raw = numbered_message(n);
        // Mbox files usually have bare line feeds, so the CRs of the sample messages are taken
        // out.
        std::erase(raw, '\r');
        box += "From a@x Mon Jan  1 00:00:00 2026\n" + raw + "\n";
    }
    runner.on_progress = [&](const nlohmann::ordered_json& payload) {
        // The text names the file before the count. At 250 the first 200 are committed and the
        // following 50 are lost with their open batch.
        if (payload["text"] == "box: 250 messages") runner.registry.cancel_job();
    };
    EXPECT_EQ(import_files(back, {write_file("box", box)}).error, cancelled_text);
    EXPECT_EQ(store.count("SELECT count(*) FROM messages"), 200);
    EXPECT_EQ(store.message_files(), 200u);
}

TEST_F(ExportImportTest, ProgressCountsInTheRightNumber) {
    std::vector<std::string> texts;
    runner.on_progress = [&](const nlohmann::ordered_json& payload) { texts.push_back(payload["text"]); };
    ASSERT_FALSE(import_files(back, {write_file("one.mbox", "From a@x Mon Jan  1 00:00:00 2026\nSubject: x\n\nb\n")})
                     .error);
    // The singular for one message. Reading with at() also fails the test when no progress was
    // sent.
    EXPECT_EQ(texts.at(0), "one.mbox: 1 message");
}

// A file that arrives slowly through a pipe: the job must notice a cancel
// while it waits for the rest, before any message is complete.
TEST_F(ExportImportTest, CancelIsNoticedWhileAFileIsStillBeingRead) {
    for (const char* name : {"slow.mbox", "slow.eml"}) {
        SCOPED_TRACE(name);
        const fs::path fifo = files / name;
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::promise<std::string> ended;
        // The promise may be fulfilled only once, so only the final payload does it. An empty text
        // means the job ended without an error, which is the wrong outcome here.
        runner.on_progress = [&](const nlohmann::ordered_json& payload) {
            if (payload["finished"].get<bool>()) ended.set_value(payload["error"].is_string() ? payload["error"] : "");
        };
        const ImportArgs args = import_args(back, {fifo});
        // Started through the registry and not through the runner's own call, which returns only
        // when the job has ended. This thread must be free to feed the pipe meanwhile.
        runner.registry.start_job("import", std::make_shared<ProgressReporter>([&](const auto& p) { runner.on_progress(p); }),
                                  {}, [args](JobContext& context) { return run_import(args, context); });
        // Opening a pipe for writing blocks until somebody opens it for reading, so after this
        // line the job is known to have the file open.
        const int writer = ::open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(writer, 0);
        // More than the 65,536 bytes a Linux pipe holds by default, so the write below can finish
        // only after the job has begun to read. No second separator follows, so no message is
        // complete yet.
        const std::string head = "From a@x Mon Jan  1 00:00:00 2026\nSubject: slow\n\n" + std::string(70000, 'x');
        ASSERT_EQ(::write(writer, head.data(), head.size()), static_cast<ssize_t>(head.size()));
        runner.registry.cancel_job();
        // Wakes a job that is blocked waiting for data, so that it gets to look at the cancel.
        ASSERT_EQ(::write(writer, "more\n", 5), 5);
        auto result = ended.get_future();
        // The pipe is still open during this wait, so the job cannot have ended by reaching the
        // end of the file. The limit turns a job that never notices into a failure and not a hang.
        const bool in_time = result.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        ::close(writer);  // the file ends here; a job still reading would now finish
        // The job must be over before this round's promise goes out of scope, because the progress
        // handler refers to it. The check of in_time comes after it for the same reason.
        runner.registry.wait();
        ASSERT_TRUE(in_time);
        EXPECT_EQ(result.get(), cancelled_text);
        EXPECT_EQ(store.count("SELECT count(*) FROM messages"), 0);
    }
}

}  // namespace
