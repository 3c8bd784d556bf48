// A backup killed (SIGKILL) while it writes leaves the file under the chosen
// name as it was: the half-written file has only its temporary name, which
// the next backup clears away.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "archive/backup_fixture.h"
#include "archive/backup_writer.h"
#include "archive/jobs/backup_job.h"
#include "archive/jobs_fixture.h"

namespace {

using namespace tw::archive;
using namespace tw::archive::test;
namespace fs = std::filesystem;

// Runs the kill tool until it says it is writing; answers its process id.
pid_t start_writing_backup(TestStore& store, const fs::path& target) {
    int out[2];
    if (::pipe(out) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execl(TW_BACKUP_KILL_TOOL, TW_BACKUP_KILL_TOOL, store.database().c_str(), store.data_dir().c_str(),
                target.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string said;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') said += c;
    ::close(out[0]);
    EXPECT_EQ(said, "writing");
    return child;
}

TEST(BackupKill, KillingABackupLeavesNoHalfWrittenFileUnderTheChosenName) {
    TestStore store;
    const auto account = store.add_account("a@example.test");
    const auto folder = store.add_local_folder(account, "Keep");
    for (int n = 1; n <= 5; ++n) store.add_message(account, folder, numbered_message(n, true, noise(300'000, static_cast<std::uint64_t>(n))));
    tw::test::TempDir files;
    const fs::path target = files / "mail.tanglewick-backup";
    put_file(target, "last week's backup");

    const pid_t child = start_writing_backup(store, target);
    ASSERT_GT(child, 0);
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    EXPECT_EQ(file_bytes(target), "last week's backup");
    EXPECT_TRUE(fs::exists(backup_temporary_path(target)));  // the half-written file, under its own name

    JobRunner runner;
    jobs::BackupArgs args{store.database(), store.data_dir(), target, test_password, cheap_costs};
    const auto done = runner.run("backup", [args](jobs::JobContext& context) { return jobs::run_backup(args, context); });
    ASSERT_FALSE(done.error) << *done.error;
    EXPECT_FALSE(fs::exists(backup_temporary_path(target)));
    EXPECT_EQ(read_all(target).records.size(), 7u);  // header, five messages, end
}

}  // namespace
