#include "content/names/attachment_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/utf8.h"

namespace tw {
namespace {

struct Case {
    std::string input;
    std::string expected;
};

TEST(SanitizeAttachmentName, Table) {
    const std::string rlo = "\u202E";
    const std::vector<Case> cases{
        {"", "attachment"},
        {"   ", "attachment"},
        {"...", "attachment"},
        {". . .", "attachment"},
        {"report 12/05/2024 10:30.pdf", "report 12_05_2024 10_30.pdf"},
        {"a\\b*c?d\"e<f>g|h.txt", "a_b_c_d_e_f_g_h.txt"},
        {"invoice" + rlo + "fdp.exe", "invoice_fdp.exe"},
        {"x\u200Ey\u2066z", "x_y_z"},
        {"con.txt", "_con.txt"},
        {"Com1.log", "_Com1.log"},
        {"lpt9", "_lpt9"},
        {"NUL", "_NUL"},
        {" aux .txt", "_aux .txt"},
        {"COM10", "COM10"},
        {"CONSOLE", "CONSOLE"},
        {"report.pdf.. ", "report.pdf"},
        {"\tname.txt", "_name.txt"},
        {"name.txt\t", "name.txt_"},
        {"\u00A0 padded.txt \u3000", "padded.txt"},
        {"caf\u00E9 \U0001F600.txt", "caf\u00E9 \U0001F600.txt"},
        {"bad\xFF.txt", "bad\uFFFD.txt"},
        {".bashrc", ".bashrc"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sanitize_attachment_name(c.input), c.expected) << "input: " << c.input;
    }
}

TEST(SanitizeAttachmentName, KeepsTheFirst150CharactersBeforeTrimming) {
    EXPECT_EQ(sanitize_attachment_name(std::string(200, 'a')), std::string(150, 'a'));
    // Leading blanks count against the limit and are trimmed afterwards.
    const std::string padded = std::string(10, ' ') + std::string(190, 'b');
    EXPECT_EQ(sanitize_attachment_name(padded), std::string(140, 'b'));
}

TEST(SanitizeAttachmentName, FitsTheFileSystemByteLimitKeepingTheExtension) {
    // 150 characters of three bytes each would be 450 bytes.
    std::string wide;
    for (int i = 0; i < 146; ++i) wide += "\u4E2D";
    const std::string result = sanitize_attachment_name(wide + ".pdf");
    EXPECT_LE(result.size(), 255u);
    EXPECT_TRUE(result.ends_with(".pdf")) << result;
    EXPECT_EQ(utf8::make_valid(result), result);
    EXPECT_EQ(result.size(), 83u * 3 + 4);

    // Without a short extension the cut falls on a character boundary.
    std::string emoji;
    for (int i = 0; i < 100; ++i) emoji += "\U0001F600";
    const std::string cut = sanitize_attachment_name(emoji);
    EXPECT_EQ(cut.size(), 252u);
    EXPECT_EQ(utf8::make_valid(cut), cut);

    // A cut that would leave a trailing dot or space is trimmed again.
    const std::string dotted = std::string(254, 'x').replace(253, 1, " ") + "\u00E9\u00E9";
    EXPECT_EQ(sanitize_attachment_name(dotted).back(), 'x');
}

TEST(SafeFilePath, AlwaysADirectChildOfTheFolder) {
    const std::filesystem::path folder = "/data/staging/f";
    const std::vector<Case> cases{
        {"report.pdf", "report.pdf"},
        {"../../../home/user/.bashrc", ".._.._.._home_user_.bashrc"},
        {"..", "attachment"},
        {".", "attachment"},
        {"/etc/passwd", "_etc_passwd"},
        {"C:\\Windows\\evil.exe", "C__Windows_evil.exe"},
        {std::string("a\0b.txt", 7), "a_b.txt"},
        {"", "attachment"},
        {"con", "_con"},
    };
    for (const auto& c : cases) {
        const std::filesystem::path path = safe_file_path(folder, c.input);
        EXPECT_EQ(path.parent_path(), folder) << "input: " << c.input;
        EXPECT_EQ(path.filename().string(), c.expected) << "input: " << c.input;
    }
}

TEST(ContentTypeForName, Table) {
    const std::vector<Case> cases{
        {"PHOTO.JPG", "image/jpeg"},
        {"a.jpeg", "image/jpeg"},
        {"archive.tar.gz", "application/octet-stream"},
        {"pdf", "application/pdf"},
        {"notes", "application/octet-stream"},
        {"", "application/octet-stream"},
        {"x.", "application/octet-stream"},
        {"README.md", "text/plain"},
        {"page.HTM", "text/html"},
        {"cal.ics", "text/calendar"},
        {"d.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"s.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"p.pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {"fwd.eml", "message/rfc822"},
        {"i.svg", "image/svg+xml"},
        {"i.webp", "image/webp"},
        {"i.bmp", "image/bmp"},
        {"i.gif", "image/gif"},
        {"i.png", "image/png"},
        {"s.mp3", "audio/mpeg"},
        {"v.mp4", "video/mp4"},
        {"a.json", "application/json"},
        {"a.xml", "application/xml"},
        {"a.zip", "application/zip"},
        {"a.doc", "application/msword"},
        {"a.xls", "application/vnd.ms-excel"},
        {"a.ppt", "application/vnd.ms-powerpoint"},
        {"a.csv", "text/csv"},
        {"a.log", "text/plain"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(content_type_for_name(c.input), c.expected) << "input: " << c.input;
    }
}

TEST(IsDangerousAttachment, Table) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"setup.EXE", true},
        {"setup.exe. . ", true},
        {" setup.exe\u3000", true},
        {"invoice.pdf.exe", true},
        {"invoice.exe.pdf", false},
        {"exe", false},
        {"", false},
        {"launcher.desktop", true},
        {"tool.AppImage", true},
        {"x.settingcontent-ms", true},
        {"x.tcl", true},
        {"x.ps1xml", true},
        {"x.exe\u200B", false},
        {"photo.jpg", false},
    };
    for (const auto& [name, dangerous] : cases) {
        EXPECT_EQ(is_dangerous_attachment(name), dangerous) << "input: " << name;
    }
}

}  // namespace
}  // namespace tw
