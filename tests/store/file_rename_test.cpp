// Renaming to a free name: the ordinary rename, and the way taken on a
// file system that cannot refuse to replace in the rename itself, which
// must refuse as surely.
#include "store/file_rename.h"

#include <cerrno>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tw::store {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A file system whose rename has no RENAME_NOREPLACE, answering as the
// kernel does for it.
template <int Errno>
int refusing_rename(const char*, const char*) {
    errno = Errno;
    return -1;
}

struct Way {
    const char* label;
    NoReplaceRename rename;
};

const Way kWays[] = {
    {"renameat2", rename_noreplace},
    {"EINVAL", refusing_rename<EINVAL>},
    {"ENOSYS", refusing_rename<ENOSYS>},
    {"EOPNOTSUPP", refusing_rename<EOPNOTSUPP>},
};

TEST(FileRename, MovesToAFreeNameAndNeverReplacesAnEntry) {
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.label);
        const test::TempDir dir;
        write_text(dir / "from", "new");
        ASSERT_TRUE(rename_if_free(dir / "from", dir / "to", way.rename));
        EXPECT_FALSE(fs::exists(dir / "from"));
        EXPECT_EQ(read_text(dir / "to"), "new");
        EXPECT_EQ(fs::hard_link_count(dir / "to"), 1u);

        write_text(dir / "from", "newer");
        EXPECT_FALSE(rename_if_free(dir / "from", dir / "to", way.rename));
        EXPECT_EQ(read_text(dir / "to"), "new");
        EXPECT_EQ(read_text(dir / "from"), "newer");

        // A dangling link holds the name too.
        fs::create_symlink(dir / "nowhere", dir / "link");
        EXPECT_FALSE(rename_if_free(dir / "from", dir / "link", way.rename));
        EXPECT_TRUE(fs::is_symlink(dir / "link"));
        EXPECT_EQ(read_text(dir / "from"), "newer");
    }
}

TEST(FileRename, OtherFailuresAreRenameErrorsThatLeaveTheFile) {
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.label);
        const test::TempDir dir;
        EXPECT_THROW(rename_if_free(dir / "absent", dir / "to", way.rename), RenameError);
        write_text(dir / "from", "kept");
        EXPECT_THROW(rename_if_free(dir / "from", dir / "no-folder" / "to", way.rename), RenameError);
        EXPECT_EQ(read_text(dir / "from"), "kept");
    }
    const test::TempDir dir;
    write_text(dir / "from", "kept");
    EXPECT_THROW(rename_if_free(dir / "from", dir / "to", refusing_rename<EACCES>), RenameError);
    EXPECT_EQ(read_text(dir / "from"), "kept");
    EXPECT_FALSE(fs::exists(dir / "to"));
}

}  // namespace
}  // namespace tw::store
