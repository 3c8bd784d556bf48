// The viewer's start without its window, on real folders: where its settings
// live, the file it finds there (missing, damaged, foreign), the modes of
// what it writes, and saves that overlap.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "store/file_io.h"
#include "support/temp_dir.h"
#include "viewer/config_file.h"
#include "viewer/viewer_dirs.h"
#include "viewer/viewer_state.h"

namespace tw::viewer {
namespace {
namespace fs = std::filesystem;

using Variables = std::map<std::string, std::string>;

// The returned function owns its variables, so it may outlive the map it was made from. It answers
// nothing for an unset name and an empty string for one set to empty, a difference the folder
// rules depend on.
Environment environment_of(Variables variables) {
    return [variables = std::move(variables)](const char* name) -> std::optional<std::string> {
        auto found = variables.find(name);
        if (found == variables.end()) return std::nullopt;
        return found->second;
    };
}

// Returns only the permission bits, without the file type. When stat fails it gives 07777, a mode
// no test here expects, so a missing file fails the check instead of passing as some ordinary
// mode.
unsigned mode_of(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 07777;
    return info.st_mode & 07777;
}

// Replaces any earlier content. The temporary stream closes at the end of the statement, so the
// bytes are written out before the viewer is started on them.
void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Sorted because a directory iterator promises no order, and the tests compare or index the
// result.
std::vector<fs::path> entries_of(const fs::path& dir) {
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(dir)) entries.push_back(entry.path());
    std::sort(entries.begin(), entries.end());
    return entries;
}

const std::string kAppId = "org.tanglewickremote.TanglewickRemote";

TEST(ViewerDirs, DataAndCacheFoldersFollowTheEnvironment) {
    struct Case {
        const char* name;
        Variables variables;
        std::string data_dir;
        std::string cache_dir;
    };
    // The chosen folder moves only the settings; the cache still follows XDG_CACHE_HOME or HOME.
    // Set but empty, it means the working directory, while a value that is not Unicode is passed
    // over as if unset. An XDG folder counts only when it is absolute: "data" is ignored and the
    // path under HOME used, but "/x/data" is taken.
    const Case cases[] = {
        {"chosen folder", {{"TANGLEWICK_REMOTE_DIR", "/srv/r"}, {"HOME", "/home/a"}}, "/srv/r",
         "/home/a/.cache/Tanglewick Remote/open"},
        {"chosen empty: the working directory", {{"TANGLEWICK_REMOTE_DIR", ""}, {"HOME", "/home/a"}}, "",
         "/home/a/.cache/Tanglewick Remote/open"},
        {"chosen not Unicode", {{"TANGLEWICK_REMOTE_DIR", "/srv/\xff"}, {"HOME", "/home/a"}},
         "/home/a/.local/share/" + kAppId, "/home/a/.cache/Tanglewick Remote/open"},
        {"XDG folders", {{"XDG_DATA_HOME", "/x/data"}, {"XDG_CACHE_HOME", "/x/cache"}, {"HOME", "/home/a"}},
         "/x/data/" + kAppId, "/x/cache/Tanglewick Remote/open"},
        {"empty XDG folders", {{"XDG_DATA_HOME", ""}, {"XDG_CACHE_HOME", ""}, {"HOME", "/home/a"}},
         "/home/a/.local/share/" + kAppId, "/home/a/.cache/Tanglewick Remote/open"},
        {"relative XDG folders", {{"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "c"}, {"HOME", "/home/a"}},
         "/home/a/.local/share/" + kAppId, "/home/a/.cache/Tanglewick Remote/open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resolve_viewer_data_dir(environment_of(c.variables)), fs::path(c.data_dir));
        EXPECT_EQ(resolve_viewer_cache_dir(environment_of(c.variables)), fs::path(c.cache_dir));
    }
}

TEST(ViewerDirs, WithoutAUsableHomeTheStartStopsInsteadOfUsingATemporaryFolder) {
    const std::string text =
        "Tanglewick Remote cannot find your home folder to keep its settings in. Set HOME to your home folder and "
        "start it again.";
    // HOME unset, empty and relative are all unusable, and each must give the same message.
    for (const Variables& variables : {Variables{}, Variables{{"HOME", ""}}, Variables{{"HOME", "home"}}}) {
        // A try block is used instead of EXPECT_THROW because the wording shown to the user is
        // checked too.
        try {
            resolve_viewer_data_dir(environment_of(variables));
            ADD_FAILURE() << "no error";
        } catch (const Error& error) {
            EXPECT_EQ(error.message(), text);
        }
        EXPECT_THROW(resolve_viewer_cache_dir(environment_of(variables)), Error);
        EXPECT_THROW(setup_viewer_state(environment_of(variables)), Error);
    }
    // A chosen settings folder still needs a home for the opened attachments.
    EXPECT_THROW(setup_viewer_state(environment_of({{"TANGLEWICK_REMOTE_DIR", "/tmp/x"}})), Error);
}

// Puts the settings under home/remote and, through HOME, the cache under home/.cache, so
// everything a start writes stays inside the test's temporary folder.
std::shared_ptr<ViewerState> start_in(const fs::path& home) {
    return setup_viewer_state(
        environment_of({{"TANGLEWICK_REMOTE_DIR", (home / "remote").string()}, {"HOME", home.string()}}));
}

class ViewerStart : public ::testing::Test {
protected:
    // Each call makes a separate state from the same folder, as running the viewer again would.
    std::shared_ptr<ViewerState> start() { return start_in(home_.path()); }
    fs::path data_dir() const { return home_ / "remote"; }
    fs::path file() const { return data_dir() / "remote.json"; }
    // Parses the file on disk, so comparing it with the state's config shows whether the two
    // agree.
    Config saved() const { return parse_config(store::read_whole_file(file())); }

    test::TempDir home_;
};

TEST_F(ViewerStart, AFirstStartWritesANewRecordPrivately) {
    const auto state = start();
    const Config config = saved();
    EXPECT_EQ(config.device_id.size(), 36u);
    Config expected = new_config();
    // The identifier is newly made on each first start, so it is copied over and the comparison
    // then covers all the other fields.
    expected.device_id = config.device_id;
    EXPECT_EQ(config, expected);
    EXPECT_EQ(*state->config.lock(), config);
    EXPECT_FALSE(state->settings_notice);
    EXPECT_EQ(mode_of(data_dir()), 0700u);
    EXPECT_EQ(mode_of(file()), 0600u);
    // The record is the folder's only entry, so saving left no temporary file behind.
    EXPECT_EQ(entries_of(data_dir()), std::vector<fs::path>{file()});
    EXPECT_EQ(connection_info(*state)["settings_notice"], nullptr);
}

TEST_F(ViewerStart, ASavedRecordIsKeptAndItsFolderAndFileMadePrivate) {
    fs::create_directories(data_dir());
    // Modes are set explicitly because those given at creation depend on the umask. The start has
    // to narrow 0755 to 0700 here, and 0644 to 0600 for the file.
    fs::permissions(data_dir(), fs::perms(0755));
    Config config = new_config();
    config.host = "host.lan";
    config.port = 47900;
    config.remembered = {"ann@example.org"};
    write_text(file(), config_text(config));
    fs::permissions(file(), fs::perms(0644));
    // The leftover does not parse and is open to everyone, so the checks below would notice if its
    // content or its mode ended up in remote.json.
    write_text(data_dir() / "remote.json.tmp", "left by a run that stopped");
    fs::permissions(data_dir() / "remote.json.tmp", fs::perms(0666));

    const auto state = start();
    EXPECT_EQ(*state->config.lock(), config);
    EXPECT_EQ(saved(), config);
    EXPECT_EQ(mode_of(data_dir()), 0700u);
    EXPECT_EQ(mode_of(file()), 0600u);
    EXPECT_FALSE(state->settings_notice);
}

TEST_F(ViewerStart, AnEmptyDeviceIdentifierIsReplacedAndSavedAtOnce) {
    fs::create_directories(data_dir());
    // A plain Config has no device identifier, unlike one from new_config, while the other fields
    // are filled in to show that they survive.
    Config config;
    config.host = "10.0.0.2";
    config.port = 1234;
    config.fingerprint = "F";
    config.remembered = {"a@b"};
    config.layout = {{"sort", "x"}};
    write_text(file(), config_text(config));

    const auto state = start();
    const Config now = saved();
    EXPECT_EQ(now.device_id.size(), 36u);
    // Takes over the new identifier, so the equality below fails if the start changed anything
    // else.
    config.device_id = now.device_id;
    EXPECT_EQ(now, config);
    EXPECT_FALSE(state->settings_notice);
}

TEST(ViewerStartDamaged, AFileThatCannotBeReadIsMovedAsideAndTheLossReported) {
    const std::string torn = "{\n  \"device_id\": \"0f8a\",\n  \"host\": \"192.168.1.20\",\n  \"po";
    const std::string foreign = R"({"name": "another program", "version": 3})";
    const std::string no_layout =
        R"({"device_id":"d","host":"h","port":1,"fingerprint":"f","remembered":["a@b"]})";
    // Four ways to be unreadable: JSON cut off in the middle of a key, valid JSON with none of the
    // record's fields, a record that lacks only "layout", and bytes that are not UTF-8. The third
    // shows that a missing field is not quietly filled with a default.
    for (const std::string& bytes : {torn, foreign, no_layout, std::string("\xff\xfe{}")}) {
        SCOPED_TRACE(bytes);
        // A fresh folder for each case keeps the count of two entries exact: the new record and
        // the file moved aside.
        test::TempDir home;
        const fs::path file = home / "remote/remote.json";
        fs::create_directories(file.parent_path());
        write_text(file, bytes);

        const auto state = start_in(home.path());
        const std::vector<fs::path> entries = entries_of(file.parent_path());
        ASSERT_EQ(entries.size(), 2u);
        const fs::path aside = entries[0] == file ? entries[1] : entries[0];
        EXPECT_EQ(aside.filename().string().rfind("remote.json.unreadable-", 0), 0u) << aside;
        // The old bytes are kept unchanged under the new name, so the user can still look up what
        // was lost.
        EXPECT_EQ(store::read_whole_file(aside), bytes);
        const Config saved = parse_config(store::read_whole_file(file));
        EXPECT_EQ(saved.host, "");
        // The replacement record is already on disk with the identifier the running state uses, so
        // the next start will find the same one.
        EXPECT_EQ(saved.device_id, state->config.lock()->device_id);
        ASSERT_TRUE(state->settings_notice);
        EXPECT_EQ(*state->settings_notice,
                  "Tanglewick Remote could not read its saved settings, so the Host it was connected to and that "
                  "Host's certificate fingerprint are forgotten. Check the fingerprint shown on the Host again "
                  "before you sign in. The unreadable file was kept as " +
                      aside.string() + ".");
        // The page gets the notice through connection_info, word for word as the state holds it.
        EXPECT_EQ(connection_info(*state)["settings_notice"], *state->settings_notice);
    }
}

TEST_F(ViewerStart, AMovedAsideFileNeverReplacesAnEarlierOne) {
    fs::create_directories(data_dir());
    std::vector<std::string> contents;
    // The runs follow each other at once, so the names given to the files moved aside must differ
    // even when the starts are almost simultaneous.
    for (int run = 0; run < 3; ++run) {
        contents.push_back("damaged " + std::to_string(run));
        write_text(file(), contents.back());
        start();
    }
    std::vector<std::string> kept;
    for (const fs::path& entry : entries_of(data_dir())) {
        if (entry != file()) kept.push_back(store::read_whole_file(entry));
    }
    // The contents end in 0, 1 and 2 and so are already in sorted order; sorting what was kept
    // makes the comparison independent of the file names.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, contents);
}

TEST_F(ViewerStart, AFolderInThePlaceOfTheFileIsKeptAsideToo) {
    // Makes remote.json itself a folder, and one that is not empty. A file cannot be renamed over
    // a folder, so it has to be moved away before a new record can take its name.
    fs::create_directories(file() / "inner");
    const auto state = start();
    EXPECT_TRUE(state->settings_notice);
    EXPECT_TRUE(fs::is_regular_file(file()));
    // The new file and the folder that was moved aside, which was not deleted.
    EXPECT_EQ(entries_of(data_dir()).size(), 2u);
}

TEST_F(ViewerStart, TheStartEmptiesTheFolderOfOpenedAttachments) {
    const fs::path cache = home_ / ".cache/Tanglewick Remote/open";
    // A subfolder with a file in it, so clearing the cache has to go deeper than one level.
    fs::create_directories(cache / "12-0");
    write_text(cache / "12-0" / "report.pdf", "%PDF");
    const auto state = start();
    EXPECT_EQ(state->cache_dir, cache);
    // The folder itself is gone too, not just its content, so code that opens an attachment cannot
    // count on finding it.
    EXPECT_FALSE(fs::exists(cache));
}

TEST(ViewerStartHere, AnEmptyChosenFolderIsTheWorkingDirectoryLeftAsItIs) {
    test::TempDir dir;
    fs::permissions(dir.path(), fs::perms(0755));
    const fs::path before = fs::current_path();
    // The working directory belongs to the whole process, so it is put back right after the setup,
    // before the temporary folder is removed.
    fs::current_path(dir.path());
    const auto state = setup_viewer_state(environment_of({{"TANGLEWICK_REMOTE_DIR", ""}, {"HOME", dir.path()}}));
    fs::current_path(before);
    // The path stays empty rather than being resolved, so the state's file paths are relative to
    // the working directory of the moment. The checks below therefore reach the file through dir.
    EXPECT_EQ(state->data_dir, fs::path());
    EXPECT_EQ(parse_config(store::read_whole_file(dir / "remote.json")).device_id, state->config.lock()->device_id);
    EXPECT_EQ(mode_of(dir / "remote.json"), 0600u);
    // A named settings folder is narrowed to 0700, but the working directory may serve other
    // purposes and keeps its 0755. Only the file is made private.
    EXPECT_EQ(mode_of(dir.path()), 0755u);
}

// Saves from many threads of two states on one folder (as two viewers would
// be) follow each other whole: a reader never sees a torn file, and the last
// save of each state leaves its newest record.
TEST_F(ViewerStart, OverlappingSavesNeverLeaveATornFile) {
    const auto first = start();
    const auto second = start();
    constexpr int kThreads = 4;
    constexpr int kSaves = 40;
    std::atomic<bool> writing{true};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        // The second condition guarantees at least one read even if the writers finish before this
        // thread gets to run.
        while (writing || reads == 0) {
            EXPECT_NO_THROW(parse_config(store::read_whole_file(file())));
            ++reads;
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            // Threads 0 and 2 share the first state, 1 and 3 the second, so saves compete both
            // within one state and between two that share only the folder.
            ViewerState& state = t % 2 == 0 ? *first : *second;
            for (int i = 0; i < kSaves; ++i) {
                {
                    // The lock covers only the change and is released before save_config reads the
                    // same config. Another thread may change the record in between, so a save may
                    // write a newer step than its own thread set.
                    auto config = state.config.lock();
                    config->host = "host-" + std::to_string(t % 2);
                    // The text grows by 97 characters a step, up to 3783 at step 39, so the
                    // records differ in length and a mix of two saves is unlikely to parse.
                    config->layout["step"] = std::to_string(i) + std::string(std::size_t(i) * 97, 'x');
                }
                save_config(state);
            }
        });
    }
    for (std::thread& writer : writers) writer.join();
    // Cleared only after all the writers are joined, so the reader runs for as long as they save;
    // joining it before this line would never return.
    writing = false;
    reader.join();

    const Config last = saved();
    // Either state may have saved last, but the file must match that state's final record, not an
    // older one.
    EXPECT_TRUE(last == *first->config.lock() || last == *second->config.lock());
    // One more save from the second state must replace the file whichever state wrote it last.
    save_config(*second);
    EXPECT_EQ(saved(), *second->config.lock());
    EXPECT_EQ(entries_of(data_dir()), std::vector<fs::path>{file()});
}

}  // namespace
}  // namespace tw::viewer
