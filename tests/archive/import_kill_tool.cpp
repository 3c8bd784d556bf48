// Runs an import that ends itself with SIGKILL at a point of its storing,
// for the test that kills imports: "<database> <data directory> <folder id>
// <row|commit> <message row number> <file>...". Ends with 0 when the import
// finished without reaching the point.
#include <chrono>
#include <memory>
#include <string>

#include "archive/jobs/import_job.h"
#include "store/kill_points.h"
#include "store/open_store.h"

int main(int argc, char** argv) {
    using namespace tw::archive::jobs;
    if (argc < 7) return 2;
    tw::test::kill_at(tw::test::kill_point_named(argv[4]), std::stoll(argv[5]));
    tw::store::open_store(argv[2]);
    ImportArgs args{argv[1], argv[2], std::stoll(argv[3]), {}};
    args.batch.age = std::chrono::hours(1);  // batches of 200 messages however slow the machine
    for (int at = 6; at < argc; ++at) args.files.emplace_back(argv[at]);
    JobRegistry registry;
    registry.start_job("import", std::make_shared<ProgressReporter>([](const nlohmann::ordered_json&) {}), {},
                       [&](JobContext& context) { return run_import(args, context); });
    registry.wait();
    return 0;
}
