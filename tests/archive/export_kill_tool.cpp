// Runs an export that is killed (SIGKILL) the moment one of its files would
// grow past a size, in the middle of writing it, for the test that kills
// exports: "<database> <data directory> <destination> <eml|mbox> <bytes>
// <folder id>...". Ends with 0 when the export finished without reaching
// the size.
#include <signal.h>
#include <sys/resource.h>

#include <memory>
#include <string>

#include "archive/jobs/export_job.h"
#include "store/open_store.h"

namespace {

// A write that would take a file past the limit raises SIGXFSZ, after the
// bytes up to the limit were written.
void die_at_file_size(rlim_t bytes) {
    struct sigaction action {};
    action.sa_handler = [](int) { ::raise(SIGKILL); };
    ::sigaction(SIGXFSZ, &action, nullptr);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tw::archive::jobs;
    if (argc < 7) return 2;
    tw::store::open_store(argv[2]);
    ExportArgs args{argv[1], argv[2], {}, std::string(argv[4]) == "eml", argv[3]};
    for (int at = 6; at < argc; ++at) args.folder_ids.push_back(std::stoll(argv[at]));
    die_at_file_size(std::stoull(argv[5]));
    JobRegistry registry;
    registry.start_job("export", std::make_shared<ProgressReporter>([](const nlohmann::ordered_json&) {}), {},
                       [&](JobContext& context) { return run_export(args, context); });
    registry.wait();
    return 0;
}
