#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/borrowed_stream.h"
#include "content/mime_message.h"
#include "content/mime_part.h"
#include "mime_outline.h"

namespace tw::content {
namespace {

// What a series of reads and seeks on a stream gives, in one line, so that
// the borrowed stream can be held against the library's own memory stream.
std::string walk(GMimeStream* stream) {
    std::string out = "len=" + std::to_string(g_mime_stream_length(stream));
    char buffer[8];
    const auto read = [&](std::size_t n) {
        const auto got = g_mime_stream_read(stream, buffer, n);
        out += " read(" + std::to_string(n) + ")=" + (got < 0 ? "-1" : std::string(buffer, static_cast<std::size_t>(got)));
    };
    const auto seek = [&](gint64 offset, GMimeSeekWhence whence) {
        out += " seek=" + std::to_string(g_mime_stream_seek(stream, offset, whence));
    };
    read(3);
    out += " tell=" + std::to_string(g_mime_stream_tell(stream));
    seek(1, GMIME_STREAM_SEEK_SET);
    read(2);
    seek(-2, GMIME_STREAM_SEEK_END);
    read(8);
    out += std::string(" eos=") + (g_mime_stream_eos(stream) ? "1" : "0");
    read(8);
    seek(1, GMIME_STREAM_SEEK_CUR);
    g_mime_stream_reset(stream);
    read(1);
    return out;
}

TEST(BorrowedStream, BehavesAsTheMemoryStream) {
    const std::string bytes = "0123456789";
    const GObjectPtr<GMimeStream> borrowed = borrowed_stream(bytes);
    const GObjectPtr<GMimeStream> copied(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
    EXPECT_EQ(walk(borrowed.get()), walk(copied.get()));

    // Parts of a parsed message are substreams: bounded views of the same bytes.
    const GObjectPtr<GMimeStream> borrowed_part(g_mime_stream_substream(borrowed.get(), 2, 8));
    const GObjectPtr<GMimeStream> copied_part(g_mime_stream_substream(copied.get(), 2, 8));
    EXPECT_EQ(walk(borrowed_part.get()), walk(copied_part.get()));
    // Positions count from the start of the whole, not of the part.
    const GObjectPtr<GMimeStream> fresh_part(g_mime_stream_substream(borrowed.get(), 2, 8));
    EXPECT_EQ(walk(fresh_part.get()), "len=6 read(3)=234 tell=5 seek=-1 read(2)=56 seek=6 read(8)=67 eos=1 read(8)= "
                                      "seek=-1 read(1)=2");
}

TEST(BorrowedStream, RefusesWrites) {
    std::string bytes = "abc";
    const GObjectPtr<GMimeStream> stream = borrowed_stream(bytes);
    EXPECT_EQ(g_mime_stream_write(stream.get(), "xyz", 3), -1);
    EXPECT_EQ(bytes, "abc");
}

std::string decoded(const std::vector<GMimeObject*>& parts) {
    std::string out;
    for (GMimeObject* part : parts) out += "[" + part_decoded_content(part) + "]";
    return out;
}

std::string summary(const std::optional<MimeMessage>& message) {
    if (!message) return "none";
    return test::mime_outline(*message) + " text=" + decoded(message->text_bodies()) +
           " html=" + decoded(message->html_bodies()) + " attachments=" + decoded(message->attachments());
}

// An attachment far larger than the parser's reading buffer, so that its
// content is read back through a substream after the parse.
std::string with_large_attachment() {
    std::string lines;
    for (int i = 0; i < 4000; ++i) lines += "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJzdHV2\r\n";
    return "Subject: large\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
           "Body\r\n--b\r\nContent-Type: application/octet-stream; name=big.bin\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\n" + lines + "--b\r\nContent-Type: text/plain\r\n\r\nAfter\r\n--b--\r\n";
}

TEST(BorrowedStream, ParsesAsTheCopyingParse) {
    const std::vector<std::string> messages{
        with_large_attachment(),
        "Subject: plain\r\n\r\nJust text.\r\n",
        "Subject: mixed\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
        "Body\r\n--b\r\nContent-Type: application/pdf; name=a.pdf\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        "JVBERi0xLjQK\r\n--b--\r\n",
        "Subject: nested\r\nContent-Type: multipart/mixed; boundary=o\r\n\r\n--o\r\nContent-Type: multipart/alternative;"
        " boundary=i\r\n\r\n--i\r\nContent-Type: text/plain\r\n\r\nplain\r\n--i\r\nContent-Type: text/html\r\n\r\n"
        "<b>html</b>\r\n--i--\r\n--o\r\nContent-Type: message/rfc822\r\n\r\nSubject: inner\r\n\r\ninner body\r\n--o--\r\n",
        // No blank line after the headers: parsed from a mended copy.
        "Subject: unseparated\r\nbody line without a blank line before it\r\n",
        "",
        "\x01\x02 not a message at all",
    };
    for (const auto& raw : messages) {
        SCOPED_TRACE(raw.substr(0, 30));
        EXPECT_EQ(summary(parse_message_borrowing(raw)), summary(parse_message(raw)));
    }
}

}  // namespace
}  // namespace tw::content
