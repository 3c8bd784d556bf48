// The job commands on the running client: the dialogs they show in the
// calling window, answered as a user would, the jobs they start on the
// client's own store, what reaches the page, and the three commands that
// look after the running job.
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "archive/export_names.h"
#include "archive/jobs/job_registry.h"
#include "base/unix_time.h"
#include "commands/command_fixture.h"
#include "commands/file_chooser_answers.h"
#include "content/message_fields.h"
#include "store/db/accounts.h"
#include "store/db/folders.h"
#include "store/db/message_rows.h"
#include "support/sample_account.h"

namespace tw::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tw::test::iterate_until;
using tw::test::run_page_function;
using tw::test::open;
using tw::test::save_as;
using tw::test::wait_for_dialog;

// Jobs are started by command, their GTK dialogs answered from the test, and their results read
// back through job_status and the page's events. A command that shows a dialog is sent with
// dispatch, which returns while the call is pending; the test then finds the dialog by its title,
// answers it, and only after that asks answer_of for the answer. That answer tells whether a job
// started, and finished_job waits for how it ended. SetUp gives each test one account with three
// messages in one folder and an empty second folder, which is where the counts come from.
constexpr const char* kPassword = "a password";

// The number goes into subject, Message-ID and text, so different numbers give different mails;
// sender and date stay the same. Lines end in CRLF and an empty line closes the headers, as the
// mail format asks.
std::string message(int n) {
    return "From: Ann <ann@example.test>\r\nSubject: Note " + std::to_string(n) + "\r\nMessage-ID: <note" +
           std::to_string(n) + "@example.test>\r\nDate: Tue, 01 Sep 2026 10:00:00 +0000\r\n\r\nText " +
           std::to_string(n) + "\r\n";
}

// GTK gives null when no filter is set; the empty text stands in for it because a std::string
// cannot be built from a null pointer.
std::string filter_name(GtkFileChooser* dialog) {
    GtkFileFilter* filter = gtk_file_chooser_get_filter(dialog);
    return filter ? gtk_file_filter_get_name(filter) : "";
}

class JobCommandsTest : public tw::test::CommandFixture {
protected:
    // The order matters: the page must be up before the script can run in it, and the listeners
    // must be in place before a test starts a job, or early events would be missing from __seen.
    void SetUp() override {
        CommandFixture::SetUp();
        desktop_->setup_app();
        ASSERT_NE(desktop_->state(), nullptr);
        ASSERT_NE(wait_for_page_of("main"), nullptr);
        // Events are kept as pairs of name and payload in the order they arrive, which
        // heard_finals relies on.
        ASSERT_TRUE(run_page_function(view("main"),
                                      "window.__seen = [];"
                                      " for (const name of ['job-progress', 'folders-changed', 'mail-changed'])"
                                      "   window.tanglewick.listenEvent(name, p => window.__seen.push([name, p]));"
                                      " return true;"));
        add_mail();
        fs::create_directories(files_);
    }

    // A test that stops at a failed assertion can leave its job running, so the job is waited for
    // before the fixture takes down what it works on.
    void TearDown() override {
        archive::jobs::job_registry().wait();
        CommandFixture::TearDown();
    }

    // One account with a folder on this computer holding three messages,
    // and an empty one to import into.
    void add_mail() {
        // The lock is held until this function returns, so the database is free again before a
        // test sends its first command.
        auto db = desktop_->state()->db.lock();
        account_ = store::db::upsert_account(*db, tw::test::sample_account_input("Work", "work@example.test"));
        keep_ = store::db::create_local_folder(*db, account_, "Keep", std::nullopt).id;
        into_ = store::db::create_local_folder(*db, account_, "Into", std::nullopt).id;
        for (int n = 1; n <= 3; ++n) {
            const std::string raw = message(n);
            store::db::NewMessage row{.raw = raw, .account_id = account_, .folder_id = keep_, .seen = true};
            store::db::insert_message(*db, data_dir_, row, content::parse_message_fields(raw, 0));
        }
    }

    // The job's final state as job_status answers it.
    json finished_job() {
        // Runs job_status again and again until the job says it is finished. With no job the
        // answer is null, so the check for an object comes before the look at its fields. If the
        // wait gives up, the last answer is returned and the caller's expectations fail on it.
        json status;
        iterate_until([&] {
            status = run("job_status");
            return status.contains("ok") && status["ok"].is_object() && status["ok"]["finished"] == true;
        });
        return status.value("ok", json());
    }

    // Gives json null when the script yields nothing; looping over that runs zero times, so
    // heard_finals then returns an empty list.
    json seen() { return run_page_function(view("main"), "return window.__seen;").value_or(json()); }

    // What the page heard, progress left out: the kind of each job's final
    // state and the names of the other events.
    std::vector<std::string> heard_finals() {
        std::vector<std::string> finals;
        for (const json& entry : seen()) {
            if (entry[0] != "job-progress") {
                // Both change events are expected to name no single account.
                EXPECT_EQ(entry[1], (json{{"account_id", nullptr}}));
                finals.push_back(entry[0]);
            } else if (entry[1]["finished"] == true) {
                // Progress reports of a job still running fall through both branches, so one job
                // adds its kind once, when it ends.
                finals.push_back(entry[1]["kind"]);
            }
        }
        return finals;
    }

    // Lies inside the fixture's own directory; SetUp creates it after the base class is ready.
    fs::path files_ = dir_.path() / "files";
    std::int64_t account_ = 0;
    std::int64_t keep_ = 0;
    std::int64_t into_ = 0;
};

// Goes round once: backup, a refused restore, picking the file, a restore with the wrong password
// and one with the right one.
TEST_F(JobCommandsTest, BackupThenRestoreThroughTheirDialogs) {
    const fs::path target = files_ / "mail.tanglewick-backup";
    auto created = dispatch("backup_create", {{"password", kPassword}});
    GtkFileChooser* save = wait_for_dialog("Save the backup");
    ASSERT_NE(save, nullptr);
    // The dialog must belong to the window of the page that called, not just to the program.
    EXPECT_EQ(GTK_WIDGET(gtk_window_get_transient_for(GTK_WINDOW(save))),
              gtk_widget_get_toplevel(GTK_WIDGET(view("main"))));
    // GTK hands over a copy of the name, which is why it is freed below.
    gchar* proposed = gtk_file_chooser_get_current_name(save);
    EXPECT_TRUE(std::string(proposed).starts_with("Tanglewick backup ")) << proposed;
    g_free(proposed);
    EXPECT_EQ(filter_name(save), "Tanglewick backup");
    save_as(save, target);
    // True means the dialog was accepted and a job started; a cancelled one answers false.
    EXPECT_EQ(answer_of(*created), ok(true));
    json backup = finished_job();
    EXPECT_EQ(backup["kind"], "backup");
    // The two folders are Keep and Into: the empty one is counted too.
    EXPECT_EQ(backup["result"], (json{{"accounts", 1}, {"file", target.string()}, {"folders", 2}, {"messages", 3}}));
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The mask drops the file type bits; 0600 leaves reading and writing to the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The backup just written does not count as chosen: a restore needs a file from backup_pick.
    EXPECT_EQ(run("backup_restore", {{"password", kPassword}}), error("Choose the backup file first"));
    auto picked = dispatch("backup_pick", json::object());
    GtkFileChooser* pick = wait_for_dialog("Choose a Tanglewick backup");
    ASSERT_NE(pick, nullptr);
    open(pick, {target});
    EXPECT_EQ(answer_of(*picked), ok(target.string()));

    // The command itself succeeds even with a wrong password, since that shows only once the job
    // is running; the message is in the job's error.
    EXPECT_EQ(run("backup_restore", {{"password", "not the password"}}), ok(nullptr));
    EXPECT_EQ(finished_job()["error"], "That password does not open this backup.");
    // The file picked earlier still holds after the failed try, so no second dialog is needed.
    EXPECT_EQ(run("backup_restore", {{"password", kPassword}}), ok(nullptr));
    const json restored = finished_job();
    // The store still has the three mails, so the restore finds 3 already here and adds 0.
    EXPECT_EQ(restored["result"]["already_here"], 3) << restored.dump();
    EXPECT_EQ(restored["result"]["messages"], 0);

    // The page heard of every job's end, and of what the restores changed.
    std::vector<std::string> finals;
    // Events reach the page some time after the job's state changes, so they are waited for: one
    // from the backup and three from each of the two restores make seven.
    iterate_until([&] {
        finals = heard_finals();
        return finals.size() >= 7;
    });
    // The change events come before the job's own end, and the failed restore sends them as well.
    EXPECT_EQ(finals, (std::vector<std::string>{"backup", "folders-changed", "mail-changed", "restore",
                                                "folders-changed", "mail-changed", "restore"}));
}

// The format is compared with case: "EML" is not "eml", so it falls to mbox.
TEST_F(JobCommandsTest, ExportInAnyOtherFormatThanExactlyEmlWritesMboxThatImportsBack) {
    auto exported = dispatch("export_mail", {{"folderIds", {keep_}}, {"format", "EML"}});
    GtkFileChooser* where = wait_for_dialog("Choose where to put the export");
    ASSERT_NE(where, nullptr);
    EXPECT_EQ(gtk_file_chooser_get_action(where), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
    open(where, {files_});
    EXPECT_EQ(answer_of(*exported), ok(true));
    const json export_job = finished_job();
    // Below the export's root the path is account, group of folders, then one file per folder.
    const fs::path mbox = files_ / archive::export_root_name(unix_now()) / "Work" / "On this computer" / "Keep.mbox";
    EXPECT_EQ(export_job["result"]["messages"], 3) << export_job.dump();
    ASSERT_TRUE(fs::exists(mbox));
    // A finished job stays visible in job_status until dismissed; after that the answer is null.
    EXPECT_EQ(run("job_dismiss"), ok(nullptr));
    EXPECT_EQ(run("job_status"), ok(nullptr));

    auto imported = dispatch("import_mail", {{"folderId", into_}});
    GtkFileChooser* mail = wait_for_dialog("Choose mail to import");
    ASSERT_NE(mail, nullptr);
    EXPECT_TRUE(gtk_file_chooser_get_select_multiple(mail));
    EXPECT_EQ(filter_name(mail), "Mail (mbox, eml)");
    open(mail, {mbox});
    EXPECT_EQ(answer_of(*imported), ok(true));
    const json import_job = finished_job();
    // Keep still holds the same three mails, yet already_here is 0 for Into and all three are
    // added.
    EXPECT_EQ(import_job["result"], (json{{"already_here", 0}, {"folder", "Into"}, {"messages", 3},
                                          {"unreadable", json::array()}}));
}

TEST_F(JobCommandsTest, ChecksComeBeforeAnyDialogAndCancelledDialogsStartNothing) {
    // Sent with run and not dispatch: the refusal comes before a dialog that would need answering.
    EXPECT_EQ(run("export_mail", {{"folderIds", json::array()}, {"format", "mbox"}}),
              error("Choose at least one folder to export"));
    // Eight characters of two bytes each are long enough; seven are not.
    EXPECT_EQ(run("backup_create", {{"password", "1234567"}}), error("Choose a password of at least 8 characters."));

    const std::vector<std::pair<std::string, json>> calls = {
        {"Choose where to put the export", json{{"folderIds", {keep_}}, {"format", "eml"}}},
        {"Choose mail to import", json{{"folderId", into_}}},
        {"Save the backup", json{{"password", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"}}},
        {"Choose a Tanglewick backup", json::object()},
    };
    // Matched with calls by position, so both lists must keep the same order.
    const std::vector<std::string> names = {"export_mail", "import_mail", "backup_create", "backup_pick"};
    for (std::size_t i = 0; i < calls.size(); ++i) {
        auto pending = dispatch(names[i], calls[i].second);
        GtkFileChooser* dialog = wait_for_dialog(calls[i].first);
        ASSERT_NE(dialog, nullptr) << names[i];
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        // A cancelled pick answers null, since it would otherwise answer a path; the other three
        // answer false.
        EXPECT_EQ(answer_of(*pending), ok(names[i] == "backup_pick" ? json(nullptr) : json(false))) << names[i];
    }
    EXPECT_EQ(run("job_status"), ok(nullptr));
    // The cancelled pick above left no file chosen.
    EXPECT_EQ(run("backup_restore", {{"password", kPassword}}), error("Choose the backup file first"));
}

TEST_F(JobCommandsTest, TheJobCommandsAnswerAtOnceAndACancelBeforeAStartIsForgotten) {
    // With no job there is nothing to report, dismiss or cancel, and all three answer null. The
    // job_cancel sent here is the early cancel that the export below must not feel.
    for (const char* name : {"job_status", "job_dismiss", "job_cancel"}) {
        auto pending = dispatch(name, json::object());
        EXPECT_TRUE(pending->answered_at_once) << name;
        EXPECT_EQ(answer_of(*pending), ok(nullptr)) << name;
    }
    auto exported = dispatch("export_mail", {{"folderIds", {keep_}}, {"format", "eml"}});
    GtkFileChooser* where = wait_for_dialog("Choose where to put the export");
    ASSERT_NE(where, nullptr);
    open(where, {files_});
    EXPECT_EQ(answer_of(*exported), ok(true));
    const json job = finished_job();
    // No error and the full three messages show that the earlier cancel did not carry over to this
    // job.
    EXPECT_EQ(job["error"], nullptr) << job.dump();
    EXPECT_EQ(job["result"]["messages"], 3);
}

}  // namespace
}  // namespace tw::commands
