// What guards attachments and the files made from them: one attachment
// read under the account scope, the set of files a draft may attach (and
// the paths a page may try instead), the private copies handed to the
// opener, pictures put into a message, and the web links a page may open.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/base64.h"
#include "base/error.h"
#include "content/names/attachment_names.h"
#include "service/attachable_files.h"
#include "service/attachment_copies.h"
#include "service/attachment_data.h"
#include "service/file_descriptions.h"
#include "service/picture_files.h"
#include "service/service_fixture.h"
#include "support/temp_dir.h"
#include "service/web_links.h"
#include "store/file_io.h"

namespace tw::service {
namespace {

namespace fs = std::filesystem;

// Tries the places where a file, a name or a link from outside meets the user's disk or browser.
// The tests put real files, links and pipes into a temporary folder outside the data folder, call
// one service function on them, and compare the result or the text of the refusal. That text comes
// from the helper here, which answers the message of a thrown Error and an empty string when
// nothing was thrown; another kind of exception passes through and fails the test.
std::string error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& error) {
        return error.message();
    }
    return "";
}

// Uses lstat, so a symbolic link answers its own mode and not its target's. The mask drops the
// file type: 0100600 for a regular file becomes 0600. A missing file answers 0, which matches no
// mode expected here.
unsigned mode_of(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

// The stream is a temporary and closes at the end of the statement, so the file is complete on
// return. An existing file is emptied first but keeps its mode.
void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class Attachments : public tw::test::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        files = outside.path();
    }

    // Stores a message of two parts, the text "hi" and the file. The file is attachment 0, as the
    // text part is not counted. The serial number gives each message its own folder and
    // Message-ID. The name goes between quotes as it is, so it must not hold a quote itself.
    std::int64_t add_with_attachment(std::int64_t account, const std::string& name, const std::string& body) {
        const std::int64_t folder = add_local_folder(account, "Keep " + std::to_string(++serial));
        const std::string raw =
            "From: Ann <ann@example.org>\r\nSubject: File\r\nMessage-ID: <f" + std::to_string(serial) +
            "@example.org>\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
            "--b\r\nContent-Type: text/plain\r\n\r\nhi\r\n--b\r\nContent-Type: application/octet-stream\r\n"
            "Content-Disposition: attachment; filename=\"" + name +
            "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64_encode(body) + "\r\n--b--\r\n";
        return store_local(account, folder, raw);
    }

    // The user's own files, outside the data folder; each test its own, as
    // tests run side by side.
    tw::test::TempDir outside;
    fs::path files;
};

TEST_F(Attachments, AnAttachmentIsReadOnlyInsideTheScope) {
    const std::int64_t mine = add_account("a@example.org");
    const std::int64_t other = add_account("b@example.org");
    const std::int64_t id = add_with_attachment(mine, "notes.txt", "the notes");
    const content::AttachmentContent got = attachment_data(state(), std::nullopt, id, 0);
    EXPECT_EQ(got.name, "notes.txt");
    EXPECT_EQ(got.data, "the notes");
    EXPECT_EQ(attachment_data(state(), std::vector<std::int64_t>{mine}, id, 0).data, "the notes");

    EXPECT_EQ(error_of([&] { attachment_data(state(), std::vector<std::int64_t>{other}, id, 0); }),
              "That is not available");
    // An empty scope refuses as well; it does not mean "no limit".
    EXPECT_EQ(error_of([&] { attachment_data(state(), std::vector<std::int64_t>{}, id, 0); }), "That is not available");
    EXPECT_EQ(error_of([&] { attachment_data(state(), std::nullopt, id, 1); }), "Attachment not found");
    // The largest index there is must be refused like any other past the end; adding one to it
    // would wrap round to 0, a valid index.
    EXPECT_EQ(error_of([&] { attachment_data(state(), std::nullopt, id, UINT64_MAX); }), "Attachment not found");
    EXPECT_EQ(error_of([&] { attachment_data(state(), std::nullopt, id + 100, 0); }),
              "That message is no longer available");
}

TEST_F(Attachments, OnlyPickedRegularFilesAndStagedFilesMayBeAttached) {
    const fs::path picked = files / "picked.txt";
    const fs::path other = files / "other.txt";
    write(picked, "mine");
    write(other, "not picked");
    const fs::path link_to_picked = files / "link-to-picked";
    const fs::path link_to_other = files / "link-to-other";
    fs::create_symlink(picked, link_to_picked);
    fs::create_symlink(other, link_to_other);
    // A FIFO, as opening one to read would wait until somebody writes to it.
    const fs::path fifo = files / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path staging = data_dir() / "staging" / "upload";
    fs::create_directories(staging);
    write(staging / "staged.pdf", "staged");
    write(files / "secret.txt", "never picked");
    fs::create_symlink(files / "secret.txt", staging / "escape.txt");

    // Picks good and bad paths in one call. The bad ones raise no error here; they must simply not
    // be allowed when asked for below.
    allow_attachment_paths(state(), {picked, fifo, "/dev/null", files / "gone.txt", files, "relative.txt",
                                     files / ".." / files.filename() / "other.txt", link_to_other});
    struct Case {
        fs::path path;
        bool allowed;
    };
    // A path is judged by the file it leads to, so a link to a picked file passes. Any ".." is
    // refused, even where it leads back to a picked or staged file, while a "." does no harm.
    const std::vector<Case> cases = {
        {picked, true},
        {link_to_picked, true},   // the same file under another name
        {files / "." / "picked.txt", true},
        {other, true},            // picked through the link to it
        {files / ".." / files.filename() / "picked.txt", false},
        {fifo, false},
        {"/dev/null", false},
        {files, false},
        {"picked.txt", false},
        {files / "gone.txt", false},
        {staging / "staged.pdf", true},
        {staging / "escape.txt", false},  // points out of the staging area at a file nobody picked
        {data_dir() / "staging" / ".." / "staging" / "upload" / "staged.pdf", false},
        {data_dir() / "tanglewick.db", false},
    };
    for (const Case& c : cases) EXPECT_EQ(attachment_path_allowed(state(), c.path), c.allowed) << c.path;

    // A picked file later replaced by a link to another file is refused.
    fs::remove(picked);
    // The path is still the one that was picked, but it now leads elsewhere. The answer must
    // therefore come from a fresh look at the disk, not from the remembered name alone.
    fs::create_symlink("/etc/passwd", picked);
    EXPECT_FALSE(attachment_path_allowed(state(), picked));
    fs::remove(picked);
    EXPECT_FALSE(attachment_path_allowed(state(), picked)) << "a vanished file";
}

TEST_F(Attachments, OpenedCopiesArePrivateAndProgramsAreNeverWritten) {
    // An older version may have left the staging area open to others.
    fs::create_directories(data_dir() / "staging");
    ::chmod((data_dir() / "staging").c_str(), 0755);
    // Message 5 and attachment 2 make the folder "5-2". The name passes because its last extension
    // is .txt; the ".sh" before it does not make it a program.
    const fs::path copy = write_open_copy(data_dir(), 5, 2, {"run me.sh.txt", "text/plain", "plain text"});
    EXPECT_EQ(copy, data_dir() / "staging" / "open" / "5-2" / "run me.sh.txt");
    EXPECT_EQ(mode_of(copy), 0600u);
    // The staging folder was opened to 0755 above, so an existing folder must be tightened, not
    // just a new one made private.
    for (const fs::path& folder : {data_dir() / "staging", data_dir() / "staging" / "open", copy.parent_path()}) {
        EXPECT_EQ(mode_of(folder), 0700u) << folder;
    }
    // Capitals, a harmless extension before the last one, and a dot and blank at the end must not
    // hide a program. The refusal shows the name in its sanitized form.
    for (const char* name : {"setup.exe", "install.SH", "Invoice.pdf.js", "start.desktop", "evil.exe. "}) {
        EXPECT_EQ(error_of([&] { write_open_copy(data_dir(), 6, 0, {name, "application/octet-stream", "x"}); }),
                  dangerous_attachment_text(sanitize_attachment_name(name)))
            << name;
    }
    // The refusal comes before anything is created, so not even an empty folder remains.
    EXPECT_FALSE(fs::exists(data_dir() / "staging" / "open" / "6-0"));

    const fs::path saved = files / "saved.bin";
    store::write_saved_file(saved, "bytes");
    EXPECT_EQ(mode_of(saved), 0600u);
    write(files / "tool", "#!/bin/sh");
    ::chmod((files / "tool").c_str(), 0755);
    // Replacing keeps the old file's mode without its execute bits, 0755 becoming 0644, whereas a
    // new file gets 0600.
    store::write_saved_file(files / "tool", "replaced");
    EXPECT_EQ(mode_of(files / "tool"), 0644u) << "replacing a program leaves no program";
    EXPECT_NE(error_of([&] { store::write_saved_file(files / "no-folder" / "x", "bytes"); }), "");
}

TEST_F(Attachments, SuggestedNamesAreNeverHidden) {
    EXPECT_EQ(suggested_save_name("report.pdf"), "report.pdf");
    EXPECT_EQ(suggested_save_name(".bashrc"), "_bashrc");
    EXPECT_EQ(suggested_save_name("...x"), "___x");
    // The slashes become underscores, giving ".._.._etc_passwd", and so do the dots at the start,
    // which gives "___.._etc_passwd". The later dots stay: they neither hide the file nor lead to
    // another folder.
    EXPECT_EQ(suggested_save_name("../../etc/passwd"), "___.._etc_passwd");
    EXPECT_EQ(suggested_save_name(""), "attachment");
}

TEST_F(Attachments, PicturesHaveAPictureNameAndALimit) {
    // The extension decides the type, in any letter case, and the content is not looked at: the
    // text "jpeg" below passes as a picture, and these same bytes are refused under a .txt name.
    write(files / "dot.PNG", "\x89PNG");
    EXPECT_EQ(picture_data_url(files / "dot.PNG"), "data:image/png;base64," + base64_encode(std::string("\x89PNG")));
    write(files / "photo.jpeg", "jpeg");
    EXPECT_EQ(picture_data_url(files / "photo.jpeg"), "data:image/jpeg;base64," + base64_encode(std::string("jpeg")));

    write(files / "notes.txt", "\x89PNG");
    EXPECT_EQ(error_of([&] { picture_data_url(files / "notes.txt"); }), kNotAPictureText);
    ASSERT_EQ(::mkfifo((files / "pipe.png").c_str(), 0600), 0);
    EXPECT_EQ(error_of([&] { picture_data_url(files / "pipe.png"); }), kNotAPictureText) << "never waits on a FIFO";
    fs::create_directory(files / "folder.gif");
    EXPECT_EQ(error_of([&] { picture_data_url(files / "folder.gif"); }), kNotAPictureText);

    const fs::path big = files / "big.png";
    write(big, "");
    // Growing the file by its size alone avoids writing all those bytes. One byte over the limit
    // is refused, and the limit itself passes.
    fs::resize_file(big, kMaxPictureBytes + 1);
    EXPECT_EQ(error_of([&] { picture_data_url(big); }), kPictureTooLargeText);
    fs::resize_file(big, kMaxPictureBytes);
    EXPECT_EQ(picture_data_url(big).size(), std::string("data:image/png;base64,").size() + 4 * (kMaxPictureBytes + 2) / 3);
    EXPECT_NE(error_of([&] { picture_data_url(files / "gone.png"); }), "");
}

TEST_F(Attachments, FilesAreDescribedInOrderWithoutFoldersAndMissingOnes) {
    write(files / "b.txt", "12");
    write(files / "a.txt", "1");
    // The result follows the order given, not the alphabet. The folder, the missing file and the
    // device are left out without an error, so it can be shorter than the list passed in.
    const std::vector<records::AttachIn> described =
        describe_files({files / "b.txt", files / "gone", files, files / "a.txt", "/dev/null"});
    EXPECT_EQ(described, (std::vector<records::AttachIn>{{(files / "b.txt").string(), "b.txt", 2},
                                                         {(files / "a.txt").string(), "a.txt", 1}}));
}

TEST(WebLinks, OnlyPlainWebAddressesPass) {
    struct Case {
        std::string url;
        bool openable;
    };
    // These 20 bytes count towards the limit, so the letters added below bring one link to exactly
    // kMaxWebLinkBytes and the other to one byte more.
    const std::string host = "https://example.org/";
    const std::vector<Case> cases = {
        {"https://example.org/a?b=c#d", true},
        {"HTTP://EXAMPLE.ORG", true},
        {"http://", true},
        {host + std::string(kMaxWebLinkBytes - host.size(), 'a'), true},
        {host + std::string(kMaxWebLinkBytes - host.size() + 1, 'a'), false},
        {"mailto:a@example.org", false},
        {"tel:+123", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"https:example.org", false},
        {" https://example.org", false},
        {"https://example.org/a b", false},
        {"https://example.org/\t", false},
        {"https://example.org/\x7f", false},
        {"https://example.org/\xc2\x85", false},
        {"https://example.org/\xc2\xa0", false},
        {"https://example.org/\xe2\x80\x8a", false},
        {"https://example.org/\xe3\x80\x80", false},
        {"https://example.org/\xe2\x80\x8b", true},  // zero width space is not white space
        {"https://example.org/\xff", false},
        {"https://bücher.example/", true},
    };
    // The links at the length limit are long, so a failure prints just the first 60 bytes.
    for (const Case& c : cases) EXPECT_EQ(is_openable_web_link(c.url), c.openable) << c.url.substr(0, 60);
}

}  // namespace
}  // namespace tw::service
