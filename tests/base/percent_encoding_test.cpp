// Percent encoding for window addresses, upload names and download headers.
#include <gtest/gtest.h>

#include "base/hex.h"
#include "base/percent_encoding.h"

namespace tw {
namespace {

TEST(PercentEncoding, EachUseKeepsItsOwnCharacters) {
    struct Case {
        const char* text;
        const char* query;
        const char* header;
        const char* upload;
    };
    // The three uses differ in few characters: the query form keeps @, the header form keeps
    // spaces and parentheses, and the upload form escapes all of these. Escapes are made per UTF-8
    // byte with upper-case digits, so é becomes %C3%A9.
    const Case cases[] = {
        {"a b+c/é", "a%20b%2Bc%2F%C3%A9", "a b%2Bc%2F%C3%A9", "a%20b%2Bc%2F%C3%A9"},
        {"report (1).pdf", "report%20%281%29.pdf", "report (1).pdf", "report%20%281%29.pdf"},
        {"ann@example.org", "ann@example.org", "ann%40example.org", "ann%40example.org"},
        {"-_.~", "-_.~", "-_.~", "-_.~"},
        {"", "", "", ""},
        {"\r\n\"%", "%0D%0A%22%25", "%0D%0A%22%25", "%0D%0A%22%25"},
        {"a&b=c?d#e", "a%26b%3Dc%3Fd%23e", "a%26b%3Dc%3Fd%23e", "a%26b%3Dc%3Fd%23e"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(url_query_encode(c.text), c.query) << c.text;
        EXPECT_EQ(encode_file_name_header(c.text), c.header) << c.text;
        EXPECT_EQ(upload_name_encode(c.text), c.upload) << c.text;
    }
}

// What the Host's header says comes back as the name it encoded; what a
// stranger sends comes back whole, never cut at a stray "%" or a broken
// character.
TEST(PercentEncoding, FileNameHeadersDecodeLeniently) {
    struct Case {
        const char* value;
        const char* name;
    };
    // A percent sign without two hex digits stays as text and decoding goes on after it, so
    // "%zz%41" gives "%zzA". The lone C3 at the end of the sixth row decodes to a broken character
    // and is replaced by U+FFFD.
    const Case cases[] = {
        {"report%20Q1.pdf", "report Q1.pdf"},
        {"50%", "50%"},
        {"5%2", "5%2"},
        {"%zz%41", "%zzA"},
        {"%4g%4a%4A", "%4gJJ"},
        {"%C3%A9t%C3", "\xC3\xA9t\xEF\xBF\xBD"},
        {"%25", "%"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_file_name_header(c.value), std::string(c.name)) << c.value;
    // The explicit length 3 keeps the zero byte, which would otherwise end the literal after the
    // a.
    EXPECT_EQ(decode_file_name_header("a%00b"), std::string("a\0b", 3));
    EXPECT_EQ(percent_decode("%C3%A9t%C3%zz"), "\xC3\xA9t\xC3%zz") << "the bytes as sent, broken ones too";
    // The name with "100%" comes back whole only because encoding turns its percent sign into %25.
    for (const char* name : {"report (1).pdf", "a b+c/\xC3\xA9", "100% \"sure\".txt"})
        EXPECT_EQ(decode_file_name_header(encode_file_name_header(name)), name);
}

TEST(PercentEncoding, HexTextsOfBytes) {
    const std::uint8_t bytes[] = {0x00, 0xAB};
    EXPECT_EQ(to_hex(bytes), "00ab");
    EXPECT_EQ(upper_hex(bytes), "00AB");
}

}  // namespace
}  // namespace tw
