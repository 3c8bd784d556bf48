// Names of exported folders and messages, and the facts an import takes
// from the files it is given.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "archive/export_names.h"
#include "archive/import_files.h"
#include "archive/private_file.h"
#include "archive/backup_fixture.h"
#include "content/pinned_zone.h"
#include "support/temp_dir.h"

namespace tw::archive {
namespace {

using test::put_file;

// A path that is not taken comes back unchanged. A taken one gets a number in parentheses, and the
// first number tried is 2, since the unnumbered name counts as the first.
TEST(ExportNames, UniquePathCountsUpFromTwo) {
    tw::test::TempDir dir;
    EXPECT_EQ(unique_path(dir / "Tanglewick export 2026-01-02"), dir / "Tanglewick export 2026-01-02");
    std::filesystem::create_directory(dir / "Tanglewick export 2026-01-02");
    EXPECT_EQ(unique_path(dir / "Tanglewick export 2026-01-02"), dir / "Tanglewick export 2026-01-02 (2)");
    // With both the plain name and "(2)" taken, the count goes on to 3. The number goes before the
    // extension, so the result still ends in ".eml".
    put_file(dir / "2026-01-02 1000 Hello.eml", "");
    put_file(dir / "2026-01-02 1000 Hello (2).eml", "");
    EXPECT_EQ(unique_path(dir / "2026-01-02 1000 Hello.eml"), dir / "2026-01-02 1000 Hello (3).eml");
    // A symbolic link to nothing still takes its name. A check that follows links, as
    // std::filesystem::exists does, would call "dangling" free although the directory entry is
    // there.
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
    EXPECT_EQ(unique_path(dir / "dangling"), dir / "dangling (2)");
}

// The zone is pinned so that the result does not depend on the machine. The moment is still 2026
// in UTC, so only the local date gives the 1 January expected here.
TEST(ExportNames, RootIsNamedByTheLocalDate) {
    tw::test::PinnedZone zone;
    EXPECT_EQ(export_root_name(1798758000), "Tanglewick export 2027-01-01");  // 2026-12-31 23:00 UTC
}

// The first part is the account and the others are the folder's levels. Each part must be usable
// as one directory or file name, so separators, reserved characters and dots may not pass through
// as they are.
TEST(ExportNames, FolderPartsAreMadeSafe) {
    struct Case {
        const char* name;
        std::string account;
        ExportFolderName folder;
        std::vector<std::string> parts;
        std::string label;
    };
    // A server folder is split only at its own delimiter: "Lists.Rust" with "." gives two levels,
    // while "A/B" without a delimiter stays one level and its slash becomes "_". A local folder is
    // split at "/" with no delimiter given, and goes below "On this computer". In "../..//x" the
    // two ".." and the empty part between the slashes each become "attachment", so no part can
    // lead out of the destination.
    const std::vector<Case> cases = {
        {"inbox by role", "Work", {false, "INBOX", "inbox", "/"}, {"Work", "Inbox"}, "Inbox"},
        {"server folder split at its delimiter", "Work", {false, "Lists.Rust", "", "."}, {"Work", "Lists", "Rust"},
         "Lists \u203a Rust"},
        {"server folder without delimiter", "Work", {false, "A/B", "", ""}, {"Work", "A_B"}, "A_B"},
        {"local folder", "Work", {true, "Projects/2024", "", ""}, {"Work", "On this computer", "Projects", "2024"},
         "On this computer \u203a Projects \u203a 2024"},
        {"climbing names", "..", {true, "../..//x", "", ""},
         {"attachment", "On this computer", "attachment", "attachment", "attachment", "x"},
         "On this computer \u203a attachment \u203a attachment \u203a attachment \u203a x"},
        {"reserved characters and device names", "a:b", {false, "con", "", ""}, {"a_b", "_con"}, "_con"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The label is built from the parts already made safe, not from the folder's own name, and
        // leaves out the first one, the account.
        const auto parts = export_name_parts(c.account, c.folder);
        EXPECT_EQ(parts, c.parts);
        EXPECT_EQ(export_folder_label(parts), c.label);
    }
}

// For eml files every part is a directory. For mbox the last part names the file instead, so the
// file of "Projects" would be "Projects.mbox", next to the directory "Projects" that holds
// "2024.mbox".
TEST(ExportNames, FolderLocations) {
    const std::vector<std::string> parts{"Work", "On this computer", "Projects", "2024"};
    EXPECT_EQ(eml_folder_directory("/r", parts), "/r/Work/On this computer/Projects/2024");
    const MboxLocation mbox = mbox_folder_location("/r", parts);
    EXPECT_EQ(mbox.directory, "/r/Work/On this computer/Projects");
    EXPECT_EQ(mbox.file_name, "2024.mbox");
}

// The time in the name is the UTC one, 10:16 as "1016", so this test needs no pinned zone. A
// subject that is empty, or has nothing left after cleaning as with "...", leaves the date and
// time alone with no space at the end.
TEST(ExportNames, EmlBaseNameFromDateAndSubject) {
    const std::int64_t date = 1796638560;  // 2026-12-07 10:16 UTC
    EXPECT_EQ(eml_base_name(date, "Re: Plans 1/2"), "2026-12-07 1016 Re_ Plans 1_2");
    EXPECT_EQ(eml_base_name(date, ""), "2026-12-07 1016");
    EXPECT_EQ(eml_base_name(date, "..."), "2026-12-07 1016");
    // U+202E turns the direction of the text after it, which would show the name's end reversed;
    // it is replaced by "_" like a reserved character.
    EXPECT_EQ(eml_base_name(date, "\u202eexe.pdf"), "2026-12-07 1016 _exe.pdf");
    const std::string long_subject = std::string(79, 'a') + "\u00e9\u00e9\u00e9";
    EXPECT_EQ(eml_base_name(date, long_subject), "2026-12-07 1016 " + std::string(79, 'a') + "\u00e9");
}

// The last extension decides, in upper or lower case. A name that is nothing but ".eml" is a
// hidden file without an extension, whereas "..eml" has the stem "." and so counts.
TEST(ImportFiles, WhichFilesAreSingleMessages) {
    struct Case {
        const char* name;
        bool eml;
    };
    for (const Case c : {Case{"Letter.EML", true}, Case{"a.b.eml", true}, Case{"letter.eml", true},
                         Case{".eml", false}, Case{"letter.txt", false}, Case{"eml", false}, Case{"letter.eml.mbox", false},
                         Case{"letter.", false}, Case{"..eml", true}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_eml_file_name(c.name), c.eml);
    }
    EXPECT_EQ(import_file_name("/home/me/Inbox.mbox"), "Inbox.mbox");
    // The byte 0xff cannot occur in UTF-8, so the name to show gets U+FFFD in its place, the three
    // bytes ef bf bd.
    EXPECT_EQ(import_file_name("/home/me/bad\xff.eml"), "bad\xef\xbf\xbd.eml");
}

TEST(ImportFiles, SizesAndTimes) {
    tw::test::TempDir dir;
    put_file(dir / "a", std::string(10, 'a'));
    put_file(dir / "b", std::string(5, 'b'));
    // A file that is not there adds nothing to the total and raises no error: 10 + 0 + 5.
    EXPECT_EQ(total_file_size({dir / "a", dir / "absent", dir / "b"}), 15u);
    struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "a").c_str(), times, 0), 0);
    EXPECT_EQ(import_file_facts(dir / "a").modified, 1700000000);
    // The second entry is the modification time, the first the access time. A time before 1970 is
    // reported as 0, never as a negative number.
    times[1].tv_sec = -100;
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "b").c_str(), times, 0), 0);
    EXPECT_EQ(import_file_facts(dir / "b").modified, 0);
    EXPECT_EQ(import_file_facts(dir / "absent").size, 0u);
}

// The cap is inclusive: 100 bytes pass a cap of 100, and 101 give nullopt instead of an exception.
// A file that is absent does throw, unlike in import_file_facts, which answers with size 0.
TEST(ImportFiles, EmlFilesHaveASizeCap) {
    tw::test::TempDir dir;
    put_file(dir / "small.eml", std::string(100, 's'));
    put_file(dir / "big.eml", std::string(101, 'b'));
    put_file(dir / "several.eml", std::string(3 << 20, 'm'));
    EXPECT_EQ(read_eml_file(dir / "small.eml", {}, 100), std::string(100, 's'));
    EXPECT_EQ(read_eml_file(dir / "big.eml", {}, 100), std::nullopt);
    EXPECT_EQ(read_eml_file(dir / "several.eml")->size(), 3u << 20);
    // The callback runs repeatedly while a large file is read, which lets a cancel take effect
    // midway. The count stays at 2 because the exception leaves the read at once.
    int reads = 0;
    EXPECT_THROW(read_eml_file(dir / "several.eml",
                               [&] {
                                   if (++reads == 2) throw Error("Cancelled");
                               }),
                 Error);
    EXPECT_EQ(reads, 2);
    EXPECT_THROW(read_eml_file(dir / "absent.eml"), FileError);
}

}  // namespace
}  // namespace tw::archive
