// The recovery-key commands on a real keyring, with the user check run
// through a stand-in pkcheck and the save dialog answered as a user would.
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "base/error.h"
#include "commands/command_fixture.h"
#include "service/commands/invocation.h"
#include "service/commands/recovery_file.h"
#include "store/key_files.h"
#include "store/recovery_key.h"
#include "store/secret_entries.h"
#include "store/store_layout.h"
#include "store/user_check.h"

namespace tw::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tw::test::iterate_until;

// Expected in two states: when the stored key does not open this keys.json, and when no key is
// stored at all.
constexpr const char* kKeyGone = "The recovery key is not on this computer any more. Make a new one.";

// Puts the real store::verify_user in the client's user_check, so each check starts a pkcheck
// found through PATH. A test picks the exit status first, runs the command next and then counts
// the runs in the log.
class RecoveryCommandsTest : public tw::test::CommandFixture {
protected:
    void SetUp() override {
        CommandFixture::SetUp();
        desktop_->setup_app();
        // A fatal failure in SetUp keeps the test body from running, so no test reaches through a
        // null state.
        ASSERT_NE(desktop_->state(), nullptr);
        // The check as a desktop runs it: pkcheck, here the stand-in.
        const std::string path = std::string(TW_FAKE_PKCHECK_DIR) + ":" + std::getenv("PATH");
        ::setenv("PATH", path.c_str(), 1);
        ::setenv("TW_FAKE_PKCHECK_LOG", (dir_.path() / "pkcheck.log").c_str(), 1);
        // The environment outlives a single test, so a refusal left behind by an earlier one is
        // put back to success here.
        answer_pkcheck(0);
        desktop_->user_check = [] { return store::verify_user(); };
    }

    // The status goes into this process's environment, which a child takes over when it starts. It
    // must therefore be set before the command whose check it is meant to decide.
    static void answer_pkcheck(int status) { ::setenv("TW_FAKE_PKCHECK_EXIT", std::to_string(status).c_str(), 1); }

    // Counts the log's lines, one for each run. Before the first run there may be no log: the
    // stream then fails to open, the loop ends at once and the count is 0.
    int pkcheck_runs() const {
        std::ifstream log(dir_.path() / "pkcheck.log");
        int lines = 0;
        for (std::string line; std::getline(log, line);) ++lines;
        return lines;
    }

    // True when the key opens this data folder's keys.json.
    bool opens_the_mail(const std::string& key) const {
        // Only there to receive the result; the answer lies in whether the call throws.
        store::RawKey raw{};
        try {
            store::open_key_file(data_dir_, store::parse_recovery_key(key), raw);
            return true;
        } catch (const Error&) {
            // A malformed key and a well-formed key that does not fit both end here as false. An
            // exception that is not an Error still reaches the test.
            return false;
        }
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After an error
    // answer the test goes on with an empty key, and the failure shows the whole answer.
    std::string shown_key() {
        const json answer = run("recovery_show");
        EXPECT_TRUE(answer.contains("ok")) << answer.dump();
        return answer.value("ok", "");
    }
};

// The saved mark is the turning point: the first show leaves the log empty, and after
// recovery_saved each of three shows runs pkcheck once.
TEST_F(RecoveryCommandsTest, AnUnsavedKeyIsShownWithoutAskingThenEveryShowAsks) {
    const std::string key = shown_key();
    EXPECT_TRUE(opens_the_mail(key));
    EXPECT_EQ(pkcheck_runs(), 0) << "a key never marked saved needs no check";

    EXPECT_EQ(run("recovery_saved"), ok(nullptr));
    EXPECT_EQ(run("recovery_status"), ok({{"exists", true}, {"saved", true}, {"status", "on"}}));
    // Status 3 is answered as "cancelled", while status 2 below gets a text that tells the user
    // what is missing. Neither answer may carry the key.
    answer_pkcheck(3);
    EXPECT_EQ(run("recovery_show"), error("cancelled"));
    answer_pkcheck(2);
    EXPECT_EQ(run("recovery_show"),
              error("Checking who you are needs a polkit authentication agent, and none is running"));
    answer_pkcheck(0);
    EXPECT_EQ(shown_key(), key);
    // The refused runs count as well: statuses 3, 2 and 0 make three, and the show before the mark
    // added none.
    EXPECT_EQ(pkcheck_runs(), 3);
    std::ifstream log(dir_.path() / "pkcheck.log");
    std::string first;
    std::getline(log, first);
    // Compares only the beginning, because the value after --process differs from run to run.
    EXPECT_TRUE(first.starts_with("--action-id org.tanglewick.Tanglewick.verify-user --process ")) << first;
}

// Renewal has two outcomes to hold apart: a refused check must leave keys.json as it was, and an
// accepted one must make the old key useless.
TEST_F(RecoveryCommandsTest, ANewKeyReplacesTheOldOneAndIsUnsavedAgain) {
    const std::string old_key = shown_key();
    run("recovery_saved");
    // Status 1 leads to the same "cancelled" as status 3 in the test above.
    answer_pkcheck(1);
    EXPECT_EQ(run("recovery_new"), error("cancelled"));
    EXPECT_TRUE(opens_the_mail(old_key)) << "a refused check changes nothing";
    answer_pkcheck(0);
    const json renewed = run("recovery_new");
    ASSERT_TRUE(renewed.contains("ok")) << renewed.dump();
    const std::string new_key = renewed["ok"];
    EXPECT_NE(new_key, old_key);
    EXPECT_TRUE(opens_the_mail(new_key));
    // Needed beside the check of the new key: a renewal that merely added a key and left the old
    // one working would pass that one.
    EXPECT_FALSE(opens_the_mail(old_key));
    // The saved mark belongs to one key, not to the data folder. It was set for the old key, so a
    // renewal has to clear it or the user would be told that a key never written down is saved.
    EXPECT_EQ(run("recovery_status"), ok({{"exists", true}, {"saved", false}, {"status", "on"}}));
    EXPECT_EQ(shown_key(), new_key);
}

// This key was never marked saved, so with keys.json in place a show would ask nothing. Without
// the file the command asks all the same, and the refusal comes before the text about the missing
// file.
TEST_F(RecoveryCommandsTest, TheCheckFailsClosedWithoutKeysJson) {
    fs::remove(data_dir_ / store::key_file_name);
    answer_pkcheck(3);
    EXPECT_EQ(run("recovery_show"), error("cancelled"));
    // Shows that "cancelled" came from a check that really ran.
    EXPECT_EQ(pkcheck_runs(), 1);
    answer_pkcheck(0);
    EXPECT_EQ(run("recovery_show"), error("This mail has no recovery key file (keys.json), so it cannot be unlocked."));
}

// A freshly generated key has the right form, so it can only be refused by trying it on this
// folder's keys.json. A deleted entry gets the same answer.
TEST_F(RecoveryCommandsTest, OnlyAKeyThatOpensThisMailIsShown) {
    // The secret-store entry is shared by every data folder: another
    // folder's store put its own key there.
    store::set_secret(store::recovery_key_entry, store::generate_recovery_key());
    EXPECT_EQ(run("recovery_show"), error(kKeyGone));
    store::delete_secret(store::recovery_key_entry);
    EXPECT_EQ(run("recovery_show"), error(kKeyGone));
}

// Holding the mutex stands for a renewal at work. The two commands treat it differently:
// recovery_saved gives up with an error, while recovery_new waits its turn.
TEST_F(RecoveryCommandsTest, MarkingSavedNeverWaitsForARenewalInProgress) {
    // A unique_lock, because it has to be released halfway through the test and not at its end.
    std::unique_lock renewing(desktop_->key_files_mutex());
    auto saved = dispatch("recovery_saved", json::object());
    // The lock is still held here, so a command that waited for it could not have answered yet.
    EXPECT_TRUE(saved->answered_at_once);
    EXPECT_EQ(answer_of(*saved), error("Tanglewick is changing the recovery key. Try again in a moment."));
    // The mark that was turned away left nothing behind, and the status can be read while the lock
    // is held.
    EXPECT_EQ(run("recovery_status"), ok({{"exists", true}, {"saved", false}, {"status", "on"}}));

    // A renewal waits for the lock; the key it answers is the one on file.
    auto renewal = dispatch("recovery_new", json::object());
    // That something does not happen can only be shown by letting time pass: after a second of
    // polling there must still be no answer.
    EXPECT_FALSE(iterate_until([&] { return renewal->answered.load(); }, std::chrono::seconds(1)));
    renewing.unlock();
    const json renewed = answer_of(*renewal);
    ASSERT_TRUE(renewed.contains("ok")) << renewed.dump();
    EXPECT_TRUE(opens_the_mail(renewed["ok"]));
}

// The save dialog the command shows, once it is up.
GtkFileChooser* wait_for_save_dialog() {
    // Stays null if the wait runs out, so callers assert on the result before they use it.
    GtkFileChooser* found = nullptr;
    iterate_until([&] {
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w != nullptr; w = w->next) {
            // A dialog that exists but is not shown yet does not count, since a user could not
            // answer it.
            if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
                found = GTK_FILE_CHOOSER(w->data);
            }
        }
        // Only the list belongs to the caller; the windows in it stay GTK's.
        g_list_free(windows);
        return found != nullptr;
    });
    return found;
}

// Picks a path and accepts it the way the dialog's own button would.
void choose(GtkFileChooser* dialog, const fs::path& path) {
    gtk_file_chooser_set_current_folder(dialog, path.parent_path().c_str());
    gtk_file_chooser_set_current_name(dialog, path.filename().c_str());
    // The chooser loads its folder asynchronously and may report no name or another one until
    // then. Accepting too early would hand the command the wrong path, so this polls until the
    // chooser names exactly the wanted file.
    iterate_until([&] {
        gchar* chosen = gtk_file_chooser_get_filename(dialog);
        const bool ready = chosen != nullptr && path == chosen;
        g_free(chosen);
        return ready;
    });
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
}

TEST_F(RecoveryCommandsTest, SavingToAFileWritesAPrivateFileWithTheKey) {
    ASSERT_NE(wait_for_page_of("main"), nullptr);
    const std::string key = shown_key();
    const fs::path target = dir_.path() / "key.txt";
    // The unnamed stream closes at the end of the statement, so the old content is on disk before
    // the mode is changed. The file starts out with 0644 and must end with 0600.
    std::ofstream(target) << "older content that is longer than the key file will be, so truncation shows";
    ::chmod(target.c_str(), 0644);

    // Dispatched and not run to its end, because the answer comes only after the dialog is closed,
    // and this thread has to close it.
    auto pending = dispatch("recovery_save_file", json::object());
    GtkFileChooser* dialog = wait_for_save_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Save your recovery key");
    EXPECT_EQ(GTK_WIDGET(gtk_window_get_transient_for(GTK_WINDOW(dialog))),
              gtk_widget_get_toplevel(GTK_WIDGET(view("main"))));
    gchar* proposed = gtk_file_chooser_get_current_name(dialog);
    EXPECT_STREQ(proposed, "Tanglewick recovery key.txt");
    g_free(proposed);
    // Asking before replacing would stop the test here; the user answers it.
    gtk_file_chooser_set_do_overwrite_confirmation(dialog, FALSE);
    choose(dialog, target);
    EXPECT_EQ(answer_of(*pending), ok(true));

    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::stringstream text;
    text << std::ifstream(target, std::ios::binary).rdbuf();
    EXPECT_EQ(text.str(), recovery_file_text(key, local_date(), computer_name()));
    // The exact comparison above takes its expected text from recovery_file_text itself. This one
    // checks separately that the key stands alone on its indented line.
    EXPECT_NE(text.str().find("\r\n    " + key + "\r\n"), std::string::npos);
    EXPECT_EQ(run("recovery_status"), ok({{"exists", true}, {"saved", false}, {"status", "on"}}))
        << "saving the file does not mark the key saved";
}

// Closing the dialog is an ordinary answer, false, and not the error "cancelled" that a refused
// user check gives.
TEST_F(RecoveryCommandsTest, ACancelledDialogAnswersFalse) {
    ASSERT_NE(wait_for_page_of("main"), nullptr);
    auto pending = dispatch("recovery_save_file", json::object());
    GtkFileChooser* dialog = wait_for_save_dialog();
    ASSERT_NE(dialog, nullptr);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    EXPECT_EQ(answer_of(*pending), ok(false));
}

// If an open dialog kept its command thread, two of them would use up both threads and
// get_sync_status below would never be answered.
TEST_F(RecoveryCommandsTest, OpenDialogsHoldNoCommandThread) {
    ASSERT_NE(wait_for_page_of("main"), nullptr);
    // The fixture's run time has two command threads; two dialogs wait.
    auto first = dispatch("recovery_save_file", json::object());
    ASSERT_NE(wait_for_save_dialog(), nullptr);
    auto second = dispatch("recovery_save_file", json::object());
    int dialogs = 0;
    ASSERT_TRUE(iterate_until([&] {
        // Counted afresh on each pass; otherwise one dialog seen twice would pass for two.
        dialogs = 0;
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w != nullptr; w = w->next) dialogs += GTK_IS_FILE_CHOOSER_DIALOG(w->data) ? 1 : 0;
        g_list_free(windows);
        return dialogs == 2;
    }));
    EXPECT_EQ(run("get_sync_status"), ok(json::array())) << "a command task still runs";
    EXPECT_EQ(run("recovery_status"), ok({{"exists", true}, {"saved", false}, {"status", "on"}}));
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w != nullptr; w = w->next) {
        if (GTK_IS_FILE_CHOOSER_DIALOG(w->data)) gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_CANCEL);
    }
    g_list_free(windows);
    EXPECT_EQ(answer_of(*first), ok(false));
    EXPECT_EQ(answer_of(*second), ok(false));
}

// With the key marked saved, the check comes before the dialog, and so does the test of the stored
// key. Both errors arrive without any window to answer, which is why run can be used here.
TEST_F(RecoveryCommandsTest, SavingAsksLikeShowingAndALostKeyOpensNoDialog) {
    run("recovery_saved");
    answer_pkcheck(3);
    EXPECT_EQ(run("recovery_save_file"), error("cancelled"));
    answer_pkcheck(0);
    store::delete_secret(store::recovery_key_entry);
    EXPECT_EQ(run("recovery_save_file"), error(kKeyGone));
    // Looks for hidden dialogs too, so one that was built but never shown would also fail the
    // test.
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w != nullptr; w = w->next) EXPECT_FALSE(GTK_IS_FILE_CHOOSER_DIALOG(w->data));
    g_list_free(windows);
}

}  // namespace
}  // namespace tw::commands
