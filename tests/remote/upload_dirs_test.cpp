// The sessions' upload folders: only a well-formed session id becomes part
// of a path, the folders are owner-only, and removing them touches nothing
// else.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "remote/upload_dirs.h"
#include "store/store_test_support.h"
#include "support/temp_dir.h"

namespace tw::remote {
namespace {

namespace fs = std::filesystem;

// Checks a session id on its way from text to a folder on disk. SessionId::parse turns text into
// an id or answers nothing; session_upload_dir makes the folder for an id, and
// remove_session_upload_dirs takes a list of ids. The folder tests work in a TempDir, and the ids
// they use go through the parser first.
TEST(SessionId, OnlySixteenLowerCaseHexDigitsAreAnId) {
    for (const std::string text : {"0123456789abcdef", "ffffffffffffffff", "0000000000000000"})
        EXPECT_TRUE(SessionId::parse(text).has_value()) << text;
    // Several of these are sixteen bytes long, so a length check alone would let them in. The
    // explicit 16 keeps the NUL: fifteen digits and the zero byte, which a plain literal would
    // lose.
    for (const std::string& text : std::vector<std::string>{
             "", "0123456789abcde", "0123456789abcdef0", "0123456789ABCDEF", "0123456789abcdeg", "../../../../etc/x",
          "..", "0123456789abc/ef", "0123456789abc\\ef", std::string("0123456789abcde\0", 16), " 123456789abcdef",
          "0123456789abcde\n", "%2e%2e%2fabcdef12"})
        EXPECT_FALSE(SessionId::parse(text).has_value()) << text;
}

TEST(SessionUploadDir, IsAnOwnerOnlyFolderUnderStagingRemote) {
    const test::TempDir data;
    // With a umask of 0 the system takes no permission bits away, so the 0700 below has to come
    // from the code itself.
    const test::UmaskGuard permissive(0);
    const SessionId id = *SessionId::parse("00112233aabbccdd");
    const fs::path dir = session_upload_dir(data.path(), id);
    EXPECT_EQ(dir, data.path() / "staging" / "remote" / "00112233aabbccdd");
    EXPECT_TRUE(fs::is_directory(dir));
    for (const fs::path& folder : {data.path() / "staging", data.path() / "staging" / "remote", dir})
        EXPECT_EQ(test::mode_of(folder), 0700u) << folder;
    EXPECT_EQ(session_upload_dir(data.path(), id), dir) << "a second call finds it";
}

TEST(SessionUploadDir, RemovingTakesTheListedFoldersWholeAndLeavesTheOthers) {
    const test::TempDir data;
    const SessionId ended = *SessionId::parse("aaaaaaaaaaaaaaaa");
    const SessionId kept = *SessionId::parse("bbbbbbbbbbbbbbbb");
    // Its folder is never created, so removing it must pass over a missing folder without failing.
    const SessionId never_made = *SessionId::parse("cccccccccccccccc");
    test::write_text(session_upload_dir(data.path(), ended) / "5f0e" / "report.pdf", "%PDF");
    test::write_text(session_upload_dir(data.path(), kept) / "1a2b" / "notes.txt", "x");
    const std::vector<SessionId> ids = {ended, never_made};
    remove_session_upload_dirs(data.path(), ids);
    EXPECT_FALSE(fs::exists(data.path() / "staging" / "remote" / ended.text()));
    EXPECT_TRUE(fs::exists(data.path() / "staging" / "remote" / kept.text() / "1a2b" / "notes.txt"));
}

}  // namespace
}  // namespace tw::remote
