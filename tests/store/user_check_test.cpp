// The user check: the polkit subject read from /proc, and pkcheck's answers
// through a stand-in pkcheck on the search path (a hook of the test build)
// driven by its exit status.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.h"
#include "store/user_check.h"
#include "store_test_support.h"
#include "support/paths.h"
#include "support/temp_dir.h"

namespace tw::store {
namespace {

std::string subject_error(const std::string& stat_text, const std::string& status_text) {
    return test::error_of([&] { process_subject(7, stat_text, status_text); });
}

// Fields 3 to 24 of a stat line; field 22 (the start time) is 987654.
const std::string stat_tail =
    " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 987654 20 21\n";
const std::string status_text = "Name:\tx\nUmask:\t0022\nUid:\t1000\t1000\t1000\t1000\nGid:\t100\n";

TEST(ProcessSubject, StartTimeIsCountedFromTheLastParenthesis) {
    const std::vector<std::string> names = {"(tanglewick)", "(a) b c)", "(x ) 1 2 3 4)", "()"};
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(process_subject(4242, "4242 " + name + stat_tail, status_text), "4242,987654,1000");
    }
}

TEST(ProcessSubject, UnreadableTextsAreNamed) {
    EXPECT_EQ(subject_error("4242 tanglewick S 1 2 3", status_text), "unreadable /proc/self/stat");
    EXPECT_EQ(subject_error("4242 (tanglewick) S 1 2 3 4 5", status_text), "unreadable /proc/self/stat");
    EXPECT_EQ(subject_error("4242 (t)" + stat_tail, "Name:\tx\nGid:\t100\n"), "unreadable /proc/self/status");
    EXPECT_EQ(subject_error("4242 (t)" + stat_tail, "Uid:\n"), "unreadable /proc/self/status");
    EXPECT_EQ(subject_error("4242 (t)" + stat_tail, "RealUid:\t5\nUid:\t0\t0\n"), "");
}

// A pkcheck on a search path of its own that records its arguments, writes
// to both outputs and ends as the test says.
class UserCheck : public ::testing::Test {
protected:
    void SetUp() override {
        const auto script = bin_ / "pkcheck";
        test::write_text(script,
                         "#!/bin/sh\n"
                         "printf '%s\\n' \"$@\" > \"$FAKE_PKCHECK_ARGS\"\n"
                         "printf 'some output\\n'\n"
                         "printf '%s' \"$FAKE_PKCHECK_STDERR\" >&2\n"
                         "[ \"$FAKE_PKCHECK_EXIT\" = signal ] && kill -KILL $$\n"
                         "exit \"$FAKE_PKCHECK_EXIT\"\n");
        ::chmod(script.c_str(), 0755);
        ::mkdir(empty_bin_.c_str(), 0755);
    }

    void answer(const std::string& exit, const std::string& error_output) {
        exit_.set(exit);
        stderr_.set(error_output);
    }

    test::TempDir dir_;
    std::filesystem::path bin_ = dir_ / "bin";
    std::filesystem::path empty_bin_ = dir_ / "empty";
    std::filesystem::path args_file_ = dir_ / "args";
    test::EnvGuard data_dir_{"TANGLEWICK_DATA_DIR", std::nullopt};
    test::EnvGuard path_{"PATH", bin_.string()};
    test::EnvGuard args_{"FAKE_PKCHECK_ARGS", args_file_.string()};
    test::EnvGuard exit_{"FAKE_PKCHECK_EXIT", "0"};
    test::EnvGuard stderr_{"FAKE_PKCHECK_STDERR", ""};
};

struct ExitCase {
    std::string exit;
    std::string error_output;
    bool confirmed;
    std::string error;  // empty: an answer, not an error
};

TEST_F(UserCheck, ExitStatusDecidesTheAnswer) {
    const std::string deb = "Could not check who you are. Is Tanglewick installed from its .deb package? (";
    const std::vector<ExitCase> cases = {
        {"0", "", true, ""},
        {"1", "Not authorized.\n", false, ""},
        {"3", "Authorization request dismissed\n", false, ""},
        {"2", "No authentication agent found.\n", false,
         "Checking who you are needs a polkit authentication agent, and none is running"},
        {"127", "  Action org.tanglewick.Tanglewick.verify-user is not registered\n\n", false,
         deb + "Action org.tanglewick.Tanglewick.verify-user is not registered)"},
        {"126", "", false, deb + ")"},
        {"4", "bad \xff byte", false, deb + "bad \xef\xbf\xbd byte)"},
        {"signal", "", false, deb + ")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("exit " + c.exit);
        answer(c.exit, c.error_output);
        try {
            EXPECT_EQ(verify_user(), c.confirmed);
            EXPECT_EQ(c.error, "");
        } catch (const Error& error) {
            EXPECT_EQ(error.message(), c.error);
        }
    }
}

TEST_F(UserCheck, AsksForTheActionForThisProcessWithInteraction) {
    answer("0", "");
    ASSERT_TRUE(verify_user());
    const std::string stat_text = test::read_text("/proc/self/stat");
    const std::string own_status = test::read_text("/proc/self/status");
    const std::string subject = process_subject(static_cast<long>(::getpid()), stat_text, own_status);
    EXPECT_EQ(subject.substr(0, subject.find(',')), std::to_string(::getpid()));
    EXPECT_EQ(subject.substr(subject.rfind(',') + 1), std::to_string(::getuid()));
    EXPECT_EQ(test::read_text(args_file_),
              "--action-id\norg.tanglewick.Tanglewick.verify-user\n--process\n" + subject +
                  "\n--allow-user-interaction\n");
}

TEST_F(UserCheck, WithoutPkcheckItNamesThePackage) {
    path_.set(empty_bin_.string());
    try {
        verify_user();
        ADD_FAILURE() << "answered";
    } catch (const Error& error) {
        EXPECT_STREQ(error.message(), "Checking who you are needs polkit (the policykit-1 package)");
    }
}

TEST_F(UserCheck, WithTheDataDirectorySetTheTaskConfirmsWithoutAsking) {
    for (const char* value : {"", "/tmp/some-data"}) {
        data_dir_.set(value);
        answer("1", "");
        EXPECT_TRUE(user_check_task()) << value;
        EXPECT_FALSE(std::filesystem::exists(args_file_));
    }
    data_dir_.set(std::nullopt);
    EXPECT_FALSE(user_check_task());
    EXPECT_TRUE(std::filesystem::exists(args_file_));
}

// A build not made for tests ignores both hooks: the data directory waives
// nothing, and pkcheck is the system's, whatever the search path holds.
TEST_F(UserCheck, OnlyATestBuildLetsTheEnvironmentWaiveOrReplacePkcheck) {
    data_dir_.set("/tmp/some-data");
    EXPECT_TRUE(user_check_waived(every_test_hook));
    EXPECT_FALSE(user_check_waived(TestHooks{}));
    data_dir_.set(std::nullopt);
    EXPECT_FALSE(user_check_waived(every_test_hook));
    EXPECT_EQ(pkcheck_program(every_test_hook), "pkcheck");
    EXPECT_EQ(pkcheck_program(TestHooks{}), "/usr/bin/pkcheck");
}

TEST(PolkitPolicy, DefinesTheActionTheCheckAsksFor) {
    const auto policy = test::source_dir() / "data" / "polkit" / (std::string(application_id) + ".policy");
    const std::string text = test::read_text(policy);
    EXPECT_NE(text.find("<action id=\"" + std::string(verify_user_action) + "\">"), std::string::npos);
    EXPECT_EQ(std::string(verify_user_action), std::string(application_id) + ".verify-user");
}

}  // namespace
}  // namespace tw::store
