// Starts a backup and stops in the middle of writing it, for the test that
// kills a backup: "<database> <data directory> <target>". It says "writing"
// on standard output once the first message is in the file, then waits to
// be killed.
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "archive/backup_fixture.h"
#include "archive/jobs/backup_job.h"
#include "store/open_store.h"

int main(int argc, char** argv) {
    using namespace tw::archive::jobs;
    if (argc != 4) return 2;
    tw::store::open_store(argv[2]);
    const BackupArgs args{argv[1], argv[2], argv[3], tw::archive::test::test_password,
                          tw::archive::test::cheap_costs};
    auto reporter = std::make_shared<ProgressReporter>([](const nlohmann::ordered_json&) {
        std::fputs("writing\n", stdout);
        std::fflush(stdout);
        for (;;) ::pause();
    });
    JobRegistry registry;
    registry.start_job("backup", reporter, {}, [&](JobContext& context) { return run_backup(args, context); });
    registry.wait();
    return 1;  // never reached: the first report waits to be killed
}
