// An export that is killed (SIGKILL) in the middle of writing a file, that
// is cancelled, or whose write fails never leaves a file under a final name
// that is not whole: every such file is the one a complete export writes
// there, and the file being written has only its hidden temporary name (a
// kill leaves it behind; a cancel or a failure removes it).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/backup_fixture.h"
#include "archive/jobs/export_job.h"
#include "archive/jobs_fixture.h"
#include "support/child_process.h"

namespace {

using namespace tw::archive;
using namespace tw::archive::jobs;
using namespace tw::archive::test;
namespace fs = std::filesystem;

// The files under an export's destination by their path below it.
std::map<std::string, std::string> files_under(const fs::path& destination) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(destination))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), destination).string()] = file_bytes(entry.path());
    return files;
}

bool is_hidden(const std::string& relative_path) { return fs::path(relative_path).filename().string().starts_with('.'); }

// A message of about `size` bytes in lines of text.
std::string message_of_size(int n, std::size_t size) {
    std::string body;
    for (int line = 1; body.size() < size; ++line)
        body += "Line " + std::to_string(line) + " of message " + std::to_string(n) + ", written to be exported.\r\n";
    return numbered_message(n, true, body);
}

// Writes with a file-size limit fail (EFBIG) instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &before_);
        previous_handler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = before_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &before_);
        ::signal(SIGXFSZ, previous_handler_);
    }

private:
    rlimit before_{};
    sighandler_t previous_handler_ = SIG_DFL;
};

class ExportInterrupted : public ::testing::Test {
protected:
    void SetUp() override {
        const auto account = store.add_account("work@example.test");
        small = store.add_local_folder(account, "Small");
        large = store.add_local_folder(account, "Large");
        // Small: three messages of about 1.5 KB, whose mbox stays under one
        // write buffer; Large: six of about 5 KB.
        for (int n = 1; n <= 3; ++n) store.add_message(account, small, message_of_size(n, 1500), n % 2 == 1);
        for (int n = 4; n <= 9; ++n) store.add_message(account, large, message_of_size(n, 5000), false, n % 3 == 0);
    }

    ExportArgs args_for(bool eml, const fs::path& destination) const {
        return {store.database(), store.data_dir(), {small, large}, eml, destination};
    }

    JobProgress run_in_process(bool eml, const fs::path& destination) {
        const ExportArgs args = args_for(eml, destination);
        return runner.run("export", [args](JobContext& context) { return run_export(args, context); });
    }

    // The files a complete export writes, by their path below its root.
    std::map<std::string, std::string> complete_export(bool eml) {
        const tw::test::TempDir destination;
        const JobProgress done = run_in_process(eml, destination.path());
        EXPECT_FALSE(done.error) << *done.error;
        return below_root(destination.path());
    }

    // The files under the one root an export made in `destination`.
    static std::map<std::string, std::string> below_root(const fs::path& destination) {
        std::vector<fs::path> roots;
        for (const auto& entry : fs::directory_iterator(destination)) roots.push_back(entry.path());
        EXPECT_EQ(roots.size(), 1u);
        return roots.empty() ? std::map<std::string, std::string>{} : files_under(roots.front());
    }

    // Checks that every file under a final name is whole; answers how many
    // there are and the hidden temporary names.
    static std::pair<std::size_t, std::vector<std::string>> check_final_files(
        const std::map<std::string, std::string>& found, const std::map<std::string, std::string>& complete) {
        std::size_t finals = 0;
        std::vector<std::string> temporaries;
        for (const auto& [path, bytes] : found) {
            if (is_hidden(path)) {
                temporaries.push_back(path);
                continue;
            }
            ++finals;
            const auto whole = complete.find(path);
            if (whole == complete.end()) {
                ADD_FAILURE() << path << " is not a file of a complete export";
                continue;
            }
            EXPECT_EQ(bytes.size(), whole->second.size()) << path;
            EXPECT_TRUE(bytes == whole->second) << path << " is not whole";
        }
        return {finals, temporaries};
    }

    TestStore store;
    JobRunner runner;
    std::int64_t small = 0;
    std::int64_t large = 0;
};

TEST_F(ExportInterrupted, AKilledExportLeavesOnlyWholeFilesUnderFinalNames) {
    struct Case {
        const char* name;
        bool eml;
        std::size_t dies_at_bytes;  // the size at which the file being written is cut
        std::size_t whole_files;    // the files finished before
    };
    const std::vector<Case> cases = {
        {"mbox, in the first folder's file", false, 3000, 0},
        {"mbox, in the second folder's file", false, 12000, 1},
        {"eml, in the first message", true, 1000, 0},
        {"eml, in the second folder's first message", true, 3000, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto complete = complete_export(c.eml);
        const tw::test::TempDir destination;
        const int status = tw::test::run_child({TW_EXPORT_KILL_TOOL, store.database().string(),
                                                store.data_dir().string(), destination.path().string(),
                                                c.eml ? "eml" : "mbox", std::to_string(c.dies_at_bytes),
                                                std::to_string(small), std::to_string(large)});
        ASSERT_TRUE(tw::test::killed_by_sigkill(status)) << status;

        const auto [finals, temporaries] = check_final_files(below_root(destination.path()), complete);
        EXPECT_EQ(finals, c.whole_files);
        // The file the kill cut short, under its hidden name only.
        ASSERT_EQ(temporaries.size(), 1u);
        EXPECT_TRUE(temporaries.front().ends_with(".part")) << temporaries.front();
    }
}

TEST_F(ExportInterrupted, ACancelledOrFailedExportRemovesTheFileItWasWriting) {
    struct Case {
        const char* name;
        bool eml;
        std::size_t fails_at_bytes;  // 0: cancelled after the second message instead
        std::size_t whole_files;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"mbox, cancelled in the first folder", false, 0, 0, cancelled_text},
        {"eml, cancelled in the first folder", true, 0, 2, cancelled_text},
        {"mbox, a write fails in the second folder", false, 12000, 1, "File too large"},
        {"eml, a write fails in the second folder", true, 3000, 3, "File too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto complete = complete_export(c.eml);
        const tw::test::TempDir destination;
        JobProgress done;
        if (c.fails_at_bytes == 0) {
            runner.on_progress = [&](const nlohmann::ordered_json& payload) {
                if (payload["done"] == 2) runner.registry.cancel_job();
            };
            done = run_in_process(c.eml, destination.path());
            runner.on_progress = nullptr;
        } else {
            const FileSizeLimit limit(c.fails_at_bytes);
            done = run_in_process(c.eml, destination.path());
        }
        EXPECT_EQ(done.error, c.error);

        const auto [finals, temporaries] = check_final_files(below_root(destination.path()), complete);
        EXPECT_EQ(finals, c.whole_files);
        EXPECT_EQ(temporaries, std::vector<std::string>{});
    }
}

}  // namespace
