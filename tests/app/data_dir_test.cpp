// Where the data folder is, making it private, the lock that keeps a second
// copy of the program off it, and the web views' test-only hooks.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/browser_args.h"
#include "app/data_dir.h"
#include "app/data_dir_lock.h"
#include "app/dialog_answers.h"
#include "base/error.h"
#include "shell/case_name.h"
#include "support/temp_dir.h"

namespace tw::app {
namespace {

namespace fs = std::filesystem;

using Variables = std::map<std::string, std::string>;

// The map is captured by copy, so the returned function stays usable after a temporary map passed
// by the caller is gone. A name absent from the map gives nullopt, while one mapped to "" gives an
// empty string. The tables below need that difference between unset and empty.
Environment environment_of(const Variables& variables) {
    return [variables](const char* name) -> std::optional<std::string> {
        auto found = variables.find(name);
        if (found == variables.end()) return std::nullopt;
        return found->second;
    };
}

struct DataDirCase {
    const char* what;
    Variables variables;
    fs::path expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of DataDirCase to be used when a case is printed.
void PrintTo(const DataDirCase& c, std::ostream* os) { tw::test::print_case_name(c.what, os); }

class DataDirTable : public ::testing::TestWithParam<DataDirCase> {};

// Paths compare element by element as written, without touching the disk, so "./Tanglewick" and
// "Tanglewick" would count as different results.
TEST_P(DataDirTable, ResolvesAsTheRulesSay) {
    EXPECT_EQ(resolve_data_dir(environment_of(GetParam().variables)), GetParam().expected);
}

// The order is the program's own variable, then XDG_DATA_HOME, then HOME, then the current folder.
// An empty value is passed over for the first two, but an empty HOME still counts and leaves the
// relative ".local/share/Tanglewick". Bytes that are not Unicode rule out the own variable only:
// "/tmp/\xff" falls through to "/xdg/Tanglewick", while "/x\xff" is kept as XDG data home.
INSTANTIATE_TEST_SUITE_P(
    Environments, DataDirTable,
    ::testing::Values(
        DataDirCase{"own variable unchanged", {{"TANGLEWICK_DATA_DIR", "/tmp/tw data"}, {"HOME", "/home/u"}},
                    "/tmp/tw data"},
        DataDirCase{"own variable relative", {{"TANGLEWICK_DATA_DIR", "mail"}}, "mail"},
        DataDirCase{"empty own variable counts as unset", {{"TANGLEWICK_DATA_DIR", ""}, {"HOME", "/home/u"}},
                    "/home/u/.local/share/Tanglewick"},
        DataDirCase{"own variable not Unicode counts as unset",
                    {{"TANGLEWICK_DATA_DIR", "/tmp/\xff"}, {"XDG_DATA_HOME", "/xdg"}}, "/xdg/Tanglewick"},
        DataDirCase{"XDG data home", {{"XDG_DATA_HOME", "/xdg"}, {"HOME", "/home/u"}}, "/xdg/Tanglewick"},
        DataDirCase{"XDG data home of any bytes", {{"XDG_DATA_HOME", "/x\xff"}}, "/x\xff/Tanglewick"},
        DataDirCase{"empty XDG data home", {{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}},
                    "/home/u/.local/share/Tanglewick"},
        DataDirCase{"relative XDG data home", {{"XDG_DATA_HOME", "rel"}}, "rel/Tanglewick"},
        DataDirCase{"home only", {{"HOME", "/home/u"}}, "/home/u/.local/share/Tanglewick"},
        DataDirCase{"empty home", {{"HOME", ""}}, ".local/share/Tanglewick"},
        DataDirCase{"nothing set", {}, "./Tanglewick"}));

// The expected port is nullopt when no inspector port is to be set, which differs from port 0, a
// value the table accepts. The automation field holds the result for a test build launched by
// WebDriver; the tests that change either condition expect false instead.
struct BrowserCase {
    const char* what;
    Variables variables;
    std::optional<std::uint16_t> port;
    bool automation;
};

void PrintTo(const BrowserCase& c, std::ostream* os) { tw::test::print_case_name(c.what, os); }

class BrowserArgsTable : public ::testing::TestWithParam<BrowserCase> {};

TEST_P(BrowserArgsTable, TestBuildsFollowTheVariables) {
    const BrowserArgs args = browser_args(environment_of(GetParam().variables), every_test_hook, true);
    EXPECT_EQ(args.inspector_port, GetParam().port);
    EXPECT_EQ(args.allow_automation, GetParam().automation);
}

// A normal start of a test build (no WebDriver launched it) leaves
// automation off whatever the environment says.
TEST_P(BrowserArgsTable, AutomationOnlyWhenWebDriverLaunchedTheProgram) {
    const BrowserArgs args = browser_args(environment_of(GetParam().variables), every_test_hook, false);
    EXPECT_EQ(args.inspector_port, GetParam().port);
    EXPECT_FALSE(args.allow_automation);
}

// Without test hooks the result equals a default-made BrowserArgs for each row of the table, so
// neither the variables nor a WebDriver launch has an effect.
TEST_P(BrowserArgsTable, OtherBuildsNeverOpenEither) {
    for (const bool by_webdriver : {false, true}) {
        EXPECT_EQ(browser_args(environment_of(GetParam().variables), TestHooks{}, by_webdriver), BrowserArgs{});
    }
}

TEST(LaunchedByWebDriver, OnlyTheExactArgumentAfterTheProgramName) {
    struct Case {
        std::vector<const char*> argv;
        bool expected;
    };
    // These vectors have no null pointer at the end, unlike the argv that main receives, so the
    // function under test must stop at the count it is given. The match is exact and
    // case-sensitive, and it may come at a later position than the first argument.
    const Case cases[] = {
        {{"tanglewick"}, false},
        {{"--automation"}, false},  // the program's own name
        {{"tanglewick", "--automation"}, true},
        {{"tanglewick", "--other", "--automation"}, true},
        {{"tanglewick", "--automation=1"}, false},
        {{"tanglewick", "-automation"}, false},
        {{"tanglewick", "--Automation"}, false},
    };
    for (const Case& c : cases) {
        // Labels a failure with the last argument, or with the program name when it stands alone.
        EXPECT_EQ(launched_by_webdriver(static_cast<int>(c.argv.size()), c.argv.data()), c.expected)
            << (c.argv.size() > 1 ? c.argv.back() : c.argv.front());
    }
}

constexpr const char* kDir = "TANGLEWICK_DATA_DIR";
constexpr const char* kPort = "TANGLEWICK_DEBUG_PORT";

// A port is decimal digits with at most one plus in front, from 0 to 65535. So 65536 gives nullopt
// instead of wrapping round to 0. A bad port leaves automation on, because that depends on the
// data folder variable being present. Here an empty or non-Unicode folder value counts as set,
// whereas resolve_data_dir treats both as unset.
INSTANTIATE_TEST_SUITE_P(
    Environments, BrowserArgsTable,
    ::testing::Values(BrowserCase{"port with plus", {{kDir, "/d"}, {kPort, "+9222"}}, 9222, true},
                      BrowserCase{"plain port", {{kDir, "/d"}, {kPort, "9222"}}, 9222, true},
                      BrowserCase{"highest port", {{kDir, "/d"}, {kPort, "65535"}}, 65535, true},
                      BrowserCase{"port zero", {{kDir, "/d"}, {kPort, "0"}}, 0, true},
                      BrowserCase{"empty data dir still counts as set", {{kDir, ""}, {kPort, "9222"}}, 9222, true},
                      BrowserCase{"data dir not Unicode counts as set", {{kDir, "\xff"}, {kPort, "1"}}, 1, true},
                      BrowserCase{"too large", {{kDir, "/d"}, {kPort, "65536"}}, std::nullopt, true},
                      BrowserCase{"negative", {{kDir, "/d"}, {kPort, "-1"}}, std::nullopt, true},
                      BrowserCase{"lone plus", {{kDir, "/d"}, {kPort, "+"}}, std::nullopt, true},
                      BrowserCase{"lone minus", {{kDir, "/d"}, {kPort, "-"}}, std::nullopt, true},
                      BrowserCase{"empty", {{kDir, "/d"}, {kPort, ""}}, std::nullopt, true},
                      BrowserCase{"leading space", {{kDir, "/d"}, {kPort, " 9222"}}, std::nullopt, true},
                      BrowserCase{"trailing letter", {{kDir, "/d"}, {kPort, "9222x"}}, std::nullopt, true},
                      BrowserCase{"huge", {{kDir, "/d"}, {kPort, "99999999999999999999"}}, std::nullopt, true},
                      BrowserCase{"port without data dir", {{kPort, "9222"}}, std::nullopt, false},
                      BrowserCase{"nothing", {}, std::nullopt, false}));

// stat follows links, so for a link this is the mode of its target. The mask drops the file type
// but keeps the set-user, set-group and sticky bits, so a comparison with 0700 also fails if one
// of those is on.
mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

TEST(PrepareDataDirTest, MakesTheFolderAndItsParentsAndKeepsItPrivate) {
    tw::test::TempDir dir;
    // Neither "a" nor "b" exists yet, so the call has to make the whole chain.
    const fs::path data = dir / "a/b/Tanglewick";
    prepare_data_dir(data);
    EXPECT_TRUE(fs::is_directory(data));
    EXPECT_EQ(mode_of(data), 0700u);

    ::chmod(data.c_str(), 0755);
    prepare_data_dir(data);
    EXPECT_EQ(mode_of(data), 0700u) << "an existing folder is made private again";
}

TEST(PrepareDataDirTest, StopsWithAClearTextWhenTheFolderCannotBeMade) {
    tw::test::TempDir dir;
    // A regular file in the parent's place stops the folder from being made even for root, whom
    // permission bits would not stop.
    std::ofstream(dir / "file") << "x";
    try {
        prepare_data_dir(dir / "file" / "Tanglewick");
        // FAIL records the failure and returns from the test, so it does not land in the catch
        // block below.
        FAIL() << "a folder inside a file was made";
    } catch (const Error& error) {
        EXPECT_TRUE(std::string(error.message()).starts_with("Tanglewick cannot make its data folder ")) << error.message();
    }
}

TEST(PrepareDataDirTest, StopsWhenTheModeCannotBeSet) {
    // /proc's entries refuse a mode change to everybody, root included.
    try {
        // This folder already exists, so making it is no obstacle and the mode change is the step
        // that fails.
        prepare_data_dir("/proc/self");
        FAIL() << "a folder that cannot be made private was accepted";
    } catch (const Error& error) {
        EXPECT_TRUE(std::string(error.message()).starts_with("Tanglewick cannot keep its data folder /proc/self private: "))
            << error.message();
    }
}

// The fallback serves systems whose user database has no such entry. The test only needs an owner
// other than root.
uid_t nobody_uid() {
    const passwd* nobody = ::getpwnam("nobody");
    return nobody != nullptr ? nobody->pw_uid : 65534;
}

// Another user's folder gives that user the mail, however the path reaches
// it; it is refused before anything about it changes.
TEST(PrepareDataDirTest, RefusesAnotherUsersFolderAndLeavesItAsItIs) {
    if (::geteuid() != 0) GTEST_SKIP() << "handing a folder to another user needs root";
    tw::test::TempDir dir;
    const fs::path theirs = dir / "theirs";
    fs::create_directories(theirs);
    ASSERT_EQ(::chmod(theirs.c_str(), 0755), 0);
    // A group of -1 leaves the group as it was, so only the owner changes.
    ASSERT_EQ(::chown(theirs.c_str(), nobody_uid(), static_cast<gid_t>(-1)), 0);
    fs::create_symlink(theirs, dir / "link");
    fs::create_directories(dir / "deeper");
    // A relative target is resolved from the folder holding the link, so this one leads to
    // dir/link and from there to theirs: two hops before the real owner shows.
    fs::create_symlink("../link", dir / "deeper/link");

    for (const fs::path& path : {theirs, dir / "link", dir / "deeper/link"}) {
        try {
            prepare_data_dir(path);
            // ADD_FAILURE lets the loop go on to the remaining paths, where FAIL would end the
            // test.
            ADD_FAILURE() << "another user's folder was used: " << path;
        } catch (const Error& error) {
            // The message names the path as it was passed in, not the folder the links lead to.
            EXPECT_EQ(error.message(),
                      "Tanglewick will not use the data folder " + path.string() + " because it belongs to another user");
        }
        EXPECT_EQ(mode_of(theirs), 0755u) << path;
    }
}

TEST(PrepareDataDirTest, ALinkToTheUsersOwnFolderKeepsWorking) {
    tw::test::TempDir dir;
    const fs::path elsewhere = dir / "other-disk/Tanglewick";
    fs::create_directories(elsewhere);
    // An owner may change the mode of a folder even with no permission on it, so mode 0 must not
    // stop the call.
    ASSERT_EQ(::chmod(elsewhere.c_str(), 0), 0);
    fs::create_directories(dir / "share");
    fs::create_symlink(elsewhere, dir / "share/Tanglewick");
    prepare_data_dir(dir / "share/Tanglewick");
    EXPECT_EQ(mode_of(elsewhere), 0700u) << "the folder behind the link is made private, even from no mode at all";
    // The link itself must survive; replacing it with a real folder would cut the user off from
    // the data on the other disk.
    EXPECT_TRUE(fs::is_symlink(dir / "share/Tanglewick"));
}

TEST(RemoveStagingTest, RemovesEverythingButNothingOutside) {
    tw::test::TempDir dir;
    fs::create_directories(dir / "staging/open/deep");
    std::ofstream(dir / "staging/open/deep/f.txt") << "x";
    std::ofstream(dir / "kept.txt") << "x";
    fs::create_symlink(dir / "kept.txt", dir / "staging/link");
    // The argument is the data folder, and only its "staging" entry goes.
    remove_staging(dir.path());
    EXPECT_FALSE(fs::exists(dir / "staging"));
    EXPECT_TRUE(fs::exists(dir / "kept.txt")) << "a link inside staging is removed, not its target";
    remove_staging(dir.path());  // nothing there: no failure
}

TEST(DataDirLockTest, OneHolderAtATime) {
    tw::test::TempDir dir;
    std::optional<DataDirLock> first = DataDirLock::take(dir.path());
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(mode_of(dir / kLockFile), 0600u);
    // Both attempts come from one process, so the lock must also conflict within a process. POSIX
    // record locks taken with plain fcntl would not, since they belong to the process as a whole.
    EXPECT_FALSE(DataDirLock::take(dir.path()).has_value()) << "a second copy would share the folder";
    first.reset();
    EXPECT_TRUE(DataDirLock::take(dir.path()).has_value()) << "the lock goes with its holder";
}

// With false as third argument the identifier comes back unchanged. With true it gains a ".Folder"
// suffix that depends on the folder, after the path is normalised: "/tmp/./a" and "/tmp/a" give
// the same one.
TEST(UniqueIdTest, TheUsualFolderUsesTheApplicationIdAndOthersTheirOwn) {
    const std::string id = "org.tanglewick.Tanglewick";
    EXPECT_EQ(unique_application_id(id, "/home/u/.local/share/Tanglewick", false), id);
    const std::string a = unique_application_id(id, "/tmp/a", true);
    const std::string b = unique_application_id(id, "/tmp/b", true);
    EXPECT_NE(a, b);
    EXPECT_EQ(a, unique_application_id(id, "/tmp/./a", true)) << "one folder, one identifier";
    EXPECT_TRUE(a.starts_with(id + ".Folder"));
}

TEST(DialogAnswers, OnlyATestBuildWithBothVariablesReadsAnswers) {
    const Variables both{{"TANGLEWICK_DATA_DIR", "/d"}, {"TANGLEWICK_DIALOG_ANSWERS", "/tmp/answers"}};
    EXPECT_EQ(dialog_answers_file(environment_of(both), every_test_hook), std::filesystem::path("/tmp/answers"));
    EXPECT_EQ(dialog_answers_file(environment_of(both), TestHooks{}), std::nullopt);
    EXPECT_EQ(dialog_answers_file(environment_of({{"TANGLEWICK_DIALOG_ANSWERS", "/tmp/answers"}}), every_test_hook),
              std::nullopt);
    // An empty answers variable counts as unset, even with the data folder given.
    EXPECT_EQ(dialog_answers_file(environment_of({{"TANGLEWICK_DATA_DIR", "/d"}, {"TANGLEWICK_DIALOG_ANSWERS", ""}}),
                                  every_test_hook),
              std::nullopt);
}

TEST(DialogAnswers, EachDialogTakesTheNextLineAndThenNone) {
    tw::test::TempDir dir;
    const std::filesystem::path file = dir.path() / "answers";
    // Tabs separate the paths on a line, so the space in "two b.txt" stays part of the name.
    std::ofstream(file) << "/a/one.pdf\t/a/two b.txt\n\n/a/three\n";
    using Paths = std::vector<std::filesystem::path>;
    // The extra parentheses keep the preprocessor from splitting the braced list at its comma.
    EXPECT_EQ(take_dialog_answer(file), (Paths{"/a/one.pdf", "/a/two b.txt"}));
    EXPECT_EQ(take_dialog_answer(file), Paths{});  // cancelled
    // The blank line was used up by the call before. If it were not, this call would get an empty
    // answer again and never reach the third line.
    EXPECT_EQ(take_dialog_answer(file), Paths{"/a/three"});
    EXPECT_EQ(take_dialog_answer(file), Paths{});  // used up
    EXPECT_EQ(take_dialog_answer(dir.path() / "missing"), Paths{});
}

}  // namespace
}  // namespace tw::app
