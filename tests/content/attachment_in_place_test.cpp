#include <gtest/gtest.h>

#include <random>
#include <string>
#include <variant>
#include <vector>

#include "content/attachment_in_place.h"
#include "content/attachments.h"
#include "content/mime_message.h"

namespace tw::content {
namespace {

// Stands for the sealed file's header and tag around the message, which
// the buffer holds too and the attachment must not take in.
const std::string kBefore = "TGX1-nonce-bytes";
const std::string kAfter = "sixteen-tag-byte";

std::string with_attachment(const std::string& part_headers, const std::string& content) {
    return "Subject: one\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
           "Body\r\n--b\r\n" + part_headers + "\r\n" + content + "\r\n--b--\r\n";
}

std::string random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(generator());
    return bytes;
}

// Base64 of `bytes` in lines of `width` ended by `eol`.
std::string base64_lines(const std::string& bytes, std::size_t width, const std::string& eol) {
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    const std::string whole(encoded);
    g_free(encoded);
    std::string out;
    for (std::size_t at = 0; at < whole.size(); at += width) out += whole.substr(at, width) + eol;
    return out;
}

std::string outcome(const std::variant<AttachmentContent, AttachmentMiss>& taken) {
    if (const auto* miss = std::get_if<AttachmentMiss>(&taken)) {
        return *miss == AttachmentMiss::unreadable ? "unreadable" : "not found";
    }
    const auto& content = std::get<AttachmentContent>(taken);
    return content.name + " " + content.mime + " [" + content.data + "]";
}

std::string expected(const std::string& raw, std::size_t index) {
    const std::optional<MimeMessage> message = parse_message(raw);
    if (!message) return "unreadable";
    const std::optional<AttachmentContent> content = attachment_at(*message, index);
    return content ? content->name + " " + content->mime + " [" + content->data + "]" : "not found";
}

TEST(AttachmentInPlace, GivesWhatTheCopyingReadGives) {
    const std::string binary = random_bytes(300 * 1024, 7);  // several decoding pieces
    const std::string octets = "Content-Type: application/octet-stream; name=a.bin\r\n";
    const std::vector<std::string> messages{
        with_attachment(octets + "Content-Transfer-Encoding: base64\r\n", base64_lines(binary, 76, "\r\n")),
        with_attachment(octets + "Content-Transfer-Encoding: base64\r\n", base64_lines(binary, 64, "\n")),
        // Stray characters, a missing pad, padding inside, white space at line ends.
        with_attachment(octets + "Content-Transfer-Encoding: base64\r\n", "QU*JD!\r\nREVG R0g\t\r\nSUo=S0xN\r\nTk8"),
        with_attachment(octets + "Content-Transfer-Encoding: BASE64\r\n", "QUJDREVGR0hJSktMTU5PUA==\r\n"),
        with_attachment(octets + "Content-Transfer-Encoding: base64\r\n", ""),
        with_attachment(octets, "raw bytes\r\nover two lines\x80\xff"),
        with_attachment(octets + "Content-Transfer-Encoding: 7bit\r\n", "seven bit\r\n"),
        with_attachment(octets + "Content-Transfer-Encoding: 8bit\r\n", "eight \xe9 bit"),
        with_attachment(octets + "Content-Transfer-Encoding: binary\r\n", std::string("bin\0ary", 7)),
        with_attachment(octets + "Content-Transfer-Encoding: quoted-printable\r\n", "q=3Dp =\r\nsoft break"),
        with_attachment(octets + "Content-Transfer-Encoding: x-uuencode\r\n", "begin 644 a\r\n#86)C\r\n`\r\nend\r\n"),
        with_attachment("Content-Type: text/plain; charset=iso-8859-1; name=t.txt\r\n"
                        "Content-Disposition: attachment\r\nContent-Transfer-Encoding: base64\r\n",
                        "6XTp\r\n"),
        with_attachment("Content-Type: image/png\r\nContent-Disposition: attachment; filename=\"p.png\"\r\n",
                        "not really png"),
        with_attachment("Content-Type: message/rfc822\r\n", "Subject: inner\r\n\r\ninner body\r\n"),
        // No blank line after the headers: parsed from a mended copy.
        "Subject: unseparated\r\nContent-Type: application/octet-stream\r\nbody line\r\n",
        "",
    };
    for (const auto& raw : messages) {
        for (std::size_t index = 0; index < 3; ++index) {
            SCOPED_TRACE(raw.substr(0, 160) + " #" + std::to_string(index));
            const auto taken = take_attachment(kBefore + raw + kAfter, kBefore.size(), raw.size(), index);
            EXPECT_EQ(outcome(taken), expected(raw, index));
        }
    }
}

TEST(AttachmentInPlace, TellsAMissingAttachmentFromAnUnreadableMessage) {
    const std::string raw = with_attachment("Content-Type: application/pdf\r\n", "%PDF");
    EXPECT_EQ(outcome(take_attachment(raw, 0, raw.size(), 1)), "not found");
    EXPECT_EQ(outcome(take_attachment(raw, 0, raw.size(), SIZE_MAX)), "not found");
    EXPECT_EQ(expected("", 0), "unreadable");
    EXPECT_EQ(outcome(take_attachment(kBefore + kAfter, kBefore.size(), 0, 0)), "unreadable");
}

}  // namespace
}  // namespace tw::content
