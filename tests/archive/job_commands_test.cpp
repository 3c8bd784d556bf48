// The job commands' own rules, with dialogs the test answers: what is
// checked before a dialog is shown, what a cancelled dialog answers, what
// each dialog asks, and the chosen backup file.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "archive/jobs/backup_job.h"
#include "archive/jobs/job_commands.h"
#include "base/error.h"
#include "store/store_test_support.h"
#include "support/temp_dir.h"

namespace {

using namespace tw::archive::jobs;
namespace fs = std::filesystem;

using tw::test::error_of;

// A dialog that records what it was asked and answers as told.
struct ScriptedDialog {
    // Leaves answer empty, which is how this dialog plays a user who cancels.
    ScriptedDialog() = default;
    explicit ScriptedDialog(std::optional<fs::path> chosen) : answer(std::move(chosen)) {}

    std::optional<fs::path> answer;
    std::vector<DialogRequest> asked;

    // The returned callable keeps a pointer to this object, so the ScriptedDialog must outlive the
    // command that uses it. Each request is copied into asked, so the test can read it after the
    // command has returned.
    ChooseOne one() {
        return [this](const DialogRequest& request) {
            asked.push_back(request);
            return answer;
        };
    }
    ChooseMany many() {
        return [this](const DialogRequest& request) {
            asked.push_back(request);
            // A cancelled choice of many is an empty list, not an empty optional. A set answer
            // becomes a list of that one path.
            return answer ? std::vector<fs::path>{*answer} : std::vector<fs::path>{};
        };
    }
};

class JobCommandsTest : public ::testing::Test {
protected:
    // Builds a fresh launch for each call, but with pointers to the fixture's own registry and
    // choice, so a test sees there what a command did. The database path names a file that the
    // fixture does not create.
    JobLaunch launch() {
        return {.database = dir / "tanglewick.db",
                .data_dir = dir.path(),
                .progress = {},
                .events = {},
                .registry = &registry,
                .backup_choice = &choice};
    }

    tw::test::TempDir dir;
    JobRegistry registry;
    BackupChoice choice;
};

TEST_F(JobCommandsTest, ChecksComeBeforeTheDialog) {
    // This dialog would answer with a folder, so a check that came too late would leave a request
    // in asked.
    ScriptedDialog dialog{fs::path("/tmp")};
    EXPECT_EQ(error_of([&] { export_mail(launch(), {}, "mbox", dialog.one()); }), no_export_folder_text);
    // Seven characters, one fewer than the shortest password the next test accepts.
    EXPECT_EQ(error_of([&] { backup_create(launch(), "1234567", dialog.one()); }), short_password_text);
    // Nothing was picked in this test, so choice is empty. The password has eight characters, so
    // its length cannot be the reason for the error.
    EXPECT_EQ(error_of([&] { backup_restore(launch(), "password"); }), no_backup_chosen_text);
    EXPECT_TRUE(dialog.asked.empty());
    EXPECT_FALSE(registry.current_job());
}

// The limit counts characters, not bytes. In UTF-8 this letter takes two bytes, so four of them
// fill eight bytes and must still be refused, while eight of them pass.
TEST_F(JobCommandsTest, EightCharactersThatAreNotAsciiAreLongEnough) {
    EXPECT_TRUE(backup_password_long_enough("\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"));
    EXPECT_FALSE(backup_password_long_enough("\u00e9\u00e9\u00e9\u00e9"));  // 8 bytes, 4 characters
    EXPECT_FALSE(backup_password_long_enough("1234567"));
    EXPECT_TRUE(backup_password_long_enough("12345678"));
}

TEST_F(JobCommandsTest, CancelledDialogsStartNothing) {
    // One dialog serves the four commands below, so the indexes into asked follow the order of the
    // calls: export 0, import 1, backup 2, pick 3.
    ScriptedDialog dialog;
    EXPECT_FALSE(export_mail(launch(), {1}, "eml", dialog.one()));
    EXPECT_FALSE(import_mail(launch(), 1, dialog.many()));
    EXPECT_FALSE(backup_create(launch(), "long enough", dialog.one()));
    EXPECT_EQ(backup_pick(choice, dialog.one()), std::nullopt);
    EXPECT_FALSE(registry.current_job());
    EXPECT_FALSE(choice.get());

    // An ASSERT, because the lines below index into asked and must not run on a shorter list.
    ASSERT_EQ(dialog.asked.size(), 4u);
    EXPECT_EQ(dialog.asked[0].title, "Choose where to put the export");
    EXPECT_EQ(dialog.asked[1].title, "Choose mail to import");
    ASSERT_EQ(dialog.asked[1].filters.size(), 2u);
    EXPECT_EQ(dialog.asked[1].filters[0].name, "Mail (mbox, eml)");
    EXPECT_EQ(dialog.asked[1].filters[0].extensions, (std::vector<std::string>{"mbox", "mbx", "eml"}));
    EXPECT_EQ(dialog.asked[1].filters[1].extensions, (std::vector<std::string>{"*"}));
    EXPECT_EQ(dialog.asked[2].title, "Save the backup");
    // The date in the middle depends on the day of the run, so just the two ends are compared
    // here. The next test checks the whole name with a fixed time.
    EXPECT_TRUE(dialog.asked[2].suggested_name.starts_with("Tanglewick backup "));
    EXPECT_TRUE(dialog.asked[2].suggested_name.ends_with(".tanglewick-backup"));
    EXPECT_EQ(dialog.asked[3].title, "Choose a Tanglewick backup");
    EXPECT_EQ(dialog.asked[3].filters.at(0).extensions, (std::vector<std::string>{"tanglewick-backup"}));
}

TEST_F(JobCommandsTest, TheSuggestedBackupNameCarriesTheLocalDate) {
    // This instant is 08:00 UTC on 2027-01-15, which is still the 14th in a zone nine hours behind
    // UTC. The expected date is therefore worked out with localtime_r and not written as a
    // literal.
    const std::time_t noon = 1'800'000'000;
    std::tm parts{};
    localtime_r(&noon, &parts);
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &parts);
    EXPECT_EQ(suggested_backup_name(noon), "Tanglewick backup " + std::string(date) + ".tanglewick-backup");
}

TEST_F(JobCommandsTest, APickedBackupCanBeRestoredAgainWithAnotherPassword) {
    const fs::path file = dir / "old.tanglewick-backup";  // missing: the job tells
    ScriptedDialog dialog{file};
    // launch() points to this same choice, which is how backup_restore finds the file without
    // being given a path.
    EXPECT_EQ(backup_pick(choice, dialog.one()), file.string());
    for (const char* password : {"first password", "second password"}) {
        backup_restore(launch(), password);
        // The first restore must have ended before the second starts, or the second would be
        // refused as busy.
        registry.wait();
        ASSERT_TRUE(registry.current_job());
        EXPECT_EQ(registry.current_job()->kind, "restore");
        // Getting the same error in both rounds shows that the second restore still had the file,
        // so a failed job does not use up the choice.
        EXPECT_EQ(registry.current_job()->error, "No such file or directory");
    }
    ScriptedDialog cancelled;
    EXPECT_EQ(backup_pick(choice, cancelled.one()), std::nullopt);
    EXPECT_EQ(choice.get(), file);  // a cancelled pick keeps the choice
}

TEST_F(JobCommandsTest, AStartWhileAnotherJobRunsIsAnsweredUnchanged) {
    std::promise<void> release;
    std::promise<void> started;
    // The body holds references to both promises, so the test must wait for the job before they go
    // out of scope.
    registry.start_job("backup", std::make_shared<ProgressReporter>(ProgressEmitter{}), {}, [&](JobContext&) {
        started.set_value();
        release.get_future().wait();
        return nlohmann::json::object();
    });
    started.get_future().wait();
    ScriptedDialog dialog{dir.path()};
    // The folder list is not empty and the dialog has a folder to give, so neither the earlier
    // check nor a cancel can explain the refusal.
    EXPECT_EQ(error_of([&] { export_mail(launch(), {1}, "mbox", dialog.one()); }), job_busy_text);
    EXPECT_EQ(registry.current_job()->kind, "backup");
    // Must come before wait(), because the body blocks until release is set and wait() would never
    // return.
    release.set_value();
    registry.wait();
}

}  // namespace
