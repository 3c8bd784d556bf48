// The JSON rules every record follows, shown on a few records that carry each
// kind of field.
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/account.h"
#include "records/args.h"
#include "records/codec.h"
#include "records/display.h"
#include "records/draft.h"
#include "records/remote.h"
#include "records/view.h"
#include "records/read_errors.h"

namespace tw::records {
namespace {

using nlohmann::json;
using test::error_of;

// A valid account that the tests below alter or reorder. The pieces join without any white space
// between them.
const char* const kAccount =
    R"({"id":7,"name":"Work","email":"me@example.org","display_name":"Me","color":"#112233",)"
    R"("auth_type":"password","username":"me","imap_host":"imap.example.org","imap_port":993,)"
    R"("imap_security":"tls","smtp_host":"smtp.example.org","smtp_port":465,"smtp_security":"tls",)"
    R"("accept_invalid_certs":false,"archive":false})";

// Parses the text afresh on each call, so a change made for one case cannot reach another. A key
// that is not there yet would be added.
json account_with(const std::string& key, const json& value) {
    json account = json::parse(kAccount);
    account[key] = value;
    return account;
}

// Holds the read as a callable with no result, so that one table can mix reads of different record
// types.
struct ValueCase {
    std::string label;
    std::function<void()> read;
    std::string error;
};

// Nothing is read when the table is built. The closure owns a copy of the value and throws only
// when error_of() runs it, which keeps a failing row from ending the test early.
template <class R>
std::function<void()> reading(json value) {
    return [value] { (void)read_value<R>(value); };
}

TEST(RecordReading, RefusesEachFaultWithItsText) {
    // A number's written form decides its type: 993.0 and 1e3 are floating point and no port,
    // though their values are whole. 9223372036854775808 is one above the i64 maximum but still
    // fits an unsigned 64-bit integer, so it is an integer out of range. 18446744073709551616 fits
    // no 64-bit integer, so the JSON library parses it as floating point and the fault becomes one
    // of type. An empty object is blamed on `id`, the first declared field, not on the first key
    // in byte order.
    std::vector<ValueCase> cases = {
        {"null record", reading<AccountInput>(nullptr), "invalid type: null, expected struct AccountInput"},
        {"string record", reading<View>("x"), R"(invalid type: string "x", expected struct View)"},
        {"number record", reading<View>(5), "invalid type: integer `5`, expected struct View"},
        {"boolean record", reading<View>(true), "invalid type: boolean `true`, expected struct View"},
        {"port too large", reading<Account>(account_with("imap_port", 70000)),
         "invalid value: integer `70000`, expected u16"},
        {"negative port", reading<Account>(account_with("smtp_port", -1)), "invalid value: integer `-1`, expected u16"},
        {"fractional port", reading<Account>(account_with("imap_port", 993.5)),
         "invalid type: floating point `993.5`, expected u16"},
        {"port with zero fraction", reading<Account>(account_with("imap_port", json::parse("993.0"))),
         "invalid type: floating point `993.0`, expected u16"},
        {"port with exponent", reading<Account>(account_with("imap_port", json::parse("1e3"))),
         "invalid type: floating point `1000.0`, expected u16"},
        {"port as text", reading<Account>(account_with("imap_port", "993")),
         R"(invalid type: string "993", expected u16)"},
        {"i64 one past the top", reading<Account>(account_with("id", json::parse("9223372036854775808"))),
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"beyond 64 bits", reading<Account>(account_with("id", json::parse("18446744073709551616"))),
         "invalid type: floating point `1.8446744073709552e+19`, expected i64"},
        {"bool as number", reading<Account>(account_with("archive", 1)),
         "invalid type: integer `1`, expected a boolean"},
        {"bool as text", reading<Account>(account_with("archive", "true")),
         R"(invalid type: string "true", expected a boolean)"},
        {"required text null", reading<Account>(account_with("email", nullptr)),
         "invalid type: null, expected a string"},
        {"text given a map", reading<Account>(account_with("email", json::object())),
         "invalid type: map, expected a string"},
        {"text given a sequence", reading<Account>(account_with("email", json::array())),
         "invalid type: sequence, expected a string"},
        {"key in another case", reading<AccountInput>(json{{"Email", "a"}, {"name", "n"}}),
         "missing field `email`"},
        {"first missing in declaration order", reading<Account>(json::object()), "missing field `id`"},
        {"array one short", reading<View>(json::parse(R"([null,"role","inbox"])")),
         "invalid length 3, expected struct View with 6 elements"},
        {"array one long", reading<AttachIn>(json::parse(R"(["/p","n",1,2])")),
         "invalid length 4, expected fewer elements in array"},
        {"empty array of one field", reading<Id>(json::array()), "invalid length 0, expected struct Id with 1 element"},
        {"list given text", reading<ResumeReq>(json{{"device_id", "d"}, {"device_name", "n"}, {"tokens", "t"}}),
         R"(invalid type: string "t", expected a sequence)"},
        {"bad list element", reading<MoveToRole>(json::parse(R"({"ids":[1,2.5],"role":"trash"})")),
         "invalid type: floating point `2.5`, expected i64"},
        {"defaulted null", reading<AttachIn>(json{{"path", "/p"}, {"name", "n"}, {"size", nullptr}}),
         "invalid type: null, expected u64"},
        {"u64 negative", reading<AttachIn>(json{{"path", "/p"}, {"name", "n"}, {"size", -1}}),
         "invalid value: integer `-1`, expected u64"},
        // Keys of a parsed value are visited in ascending byte order.
        {"first bad value by key order", reading<Account>(account_with("email", 5).patch(
             json::parse(R"([{"op":"replace","path":"/imap_port","value":"x"}])"))),
         "invalid type: integer `5`, expected a string"},
    };
    for (const ValueCase& c : cases) EXPECT_EQ(error_of(c.read), c.error) << c.label;
}

TEST(RecordReading, ObjectAndArrayFormsReadAlike) {
    Account object = read_value<Account>(json::parse(kAccount));
    json as_array = json::array();
    // The array form has no names, only positions, so this list must follow the declaration order
    // of Account. Sorted keys would put values under the wrong fields.
    for (const char* key : {"id", "name", "email", "display_name", "color", "auth_type", "username", "imap_host",
                            "imap_port", "imap_security", "smtp_host", "smtp_port", "smtp_security",
                            "accept_invalid_certs", "archive"}) {
        as_array.push_back(json::parse(kAccount)[key]);
    }
    EXPECT_EQ(read_value<Account>(as_array), object);
    EXPECT_EQ(object.imap_port, 993);
    EXPECT_EQ(object.smtp_host, "smtp.example.org");

    json extra = json::parse(kAccount);
    // An unknown key is ignored whatever it holds, here an array with an object nested in it.
    extra["colour"] = json::array({1, {{"deep", nullptr}}});
    EXPECT_EQ(read_value<Account>(extra), object);
}

TEST(RecordReading, OptionalFieldsAbsentOrNullReadAsNone) {
    View absent = read_value<View>(json{{"kind", "role"}, {"role", "inbox"}});
    View nulls = read_value<View>(
        json{{"kind", "role"}, {"role", "inbox"}, {"account_id", nullptr}, {"folder_id", nullptr}, {"sort", nullptr},
             {"desc", nullptr}});
    // Four elements stop before `sort` and `desc`, so this covers the third way to leave them out,
    // next to absent and null keys.
    View array = read_value<View>(json::parse(R"([null,"role","inbox",null])"));
    EXPECT_EQ(absent, nulls);
    EXPECT_EQ(absent, array);
    EXPECT_EQ(absent.role, std::optional<std::string>("inbox"));
    // Each operand tests whether the optional holds a value. A `desc` that was set to false would
    // therefore still fail this check.
    EXPECT_FALSE(absent.account_id || absent.folder_id || absent.sort || absent.desc);
}

TEST(RecordReading, TextPathReportsFaultsInTextOrderWithPosition) {
    struct TextCase {
        std::string label;
        std::string text;
        std::string error;
    };
    // Columns count from 1 and point at the end of what was read: in the first row the value 1 is
    // the 13th character, and the second `"email"` closes at column 20. On a parsed value the
    // first row would blame `email`, which sorts before `remember`. Repeated keys are refused even
    // when unknown, and trailing text is reported ahead of the missing password. In the last row
    // five characters precede the brackets, so column 133 is the 128th of the 200.
    std::vector<TextCase> cases = {
        {"first bad value in text order", R"({"remember":1,"email":2})",
         "invalid type: integer `1`, expected a boolean at line 1 column 13"},
        {"repeated key", R"({"email":"a","email":"b"})", "duplicate field `email` at line 1 column 20"},
        {"repeated unknown key", R"({"x":1,"x":2})", "duplicate field `x` at line 1 column 10"},
        {"missing field after the object", R"({"email":"a"})", "missing field `password` at line 1 column 13"},
        {"trailing text", R"({"email":"a"} x)", "trailing characters at line 1 column 15"},
        {"second line", "{\n  \"remember\": 1\n}", "invalid type: integer `1`, expected a boolean at line 2 column 15"},
        {"too deep", "{\"x\":" + std::string(200, '['), "recursion limit exceeded at line 1 column 133"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(error_of([&] { (void)read_text<LoginReq>(c.text); }), c.error) << c.label;
    }
    // Value path: the parsed value kept the later of two repeated keys.
    EXPECT_EQ(read_value<LogoutReq>(json::parse(R"({"forget":false,"forget":true})")).forget, true);
}

TEST(RecordReading, TextPathRefusesTextThatIsNotJson) {
    // Covers empty and blank text, input that breaks off, a byte that is not UTF-8, a cut literal,
    // two values in a row and a trailing comma. Only the presence of a position is checked, so the
    // wording before it may change freely.
    for (const char* text : {"", "   ", "{", R"({"email":)", "{\"email\":\"a\xff\"}", "nul", "{} {}", "[1,]"}) {
        std::string error = error_of([&] { (void)read_text<LoginReq>(text); });
        EXPECT_NE(error, "<read>") << text;
        EXPECT_NE(error.find(" at line "), std::string::npos) << error;
    }
    // White space after the value is allowed, a byte-order mark is not needed.
    EXPECT_EQ(read_text<LogoutReq>("{}\n\t \r\n").forget, false);
}

TEST(RecordWriting, CompactTextFollowsDeclarationOrderAndValueSortsKeys) {
    Address address{"Ann", "ann@example.org"};
    EXPECT_EQ(write_compact(address), R"({"name":"Ann","addr":"ann@example.org"})");
    // Goes through a json value, whose object keeps its keys sorted, so `addr` moves ahead of
    // `name`. Code that compares or stores such text must not mix the two writers.
    EXPECT_EQ(dump_json_compact(to_value(address)), R"({"addr":"ann@example.org","name":"Ann"})");
    EXPECT_EQ(write_compact(std::vector<Address>{address, {"", "b@x"}}),
              R"([{"name":"Ann","addr":"ann@example.org"},{"name":"","addr":"b@x"}])");
    // An empty optional is written as the word null, not as empty text.
    EXPECT_EQ(write_compact(std::optional<JobProgress>()), "null");
}

TEST(RecordWriting, StringsEscapeOnlyWhatJsonNeeds) {
    struct EscapeCase {
        std::string in;
        std::string out;
    };
    std::vector<EscapeCase> cases = {
        {"quote \" backslash \\", R"("quote \" backslash \\")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\x01\x1f\x00", 3), R"("\u0001\u001f\u0000")"},
        {"\x7f é € /", "\"\x7f é € /\""},
        {"bad \xff byte", "\"bad \xEF\xBF\xBD byte\""},  // never a failure
    };
    for (const EscapeCase& c : cases) {
        EXPECT_EQ(write_compact(Address{c.in, ""}), R"({"name":)" + c.out + R"(,"addr":""})") << c.out;
    }
}

// The compact text is written straight from the record; it must be the very
// text of the record's value written by the JSON library, also for UTF-8 at
// and just past every limit of a well-formed character.
TEST(RecordWriting, CompactTextIsTheTextOfTheRecordsValue) {
    // The well-formed texts sit on the limits of each length: U+0080 and U+07FF, U+0800 and
    // U+FFFF, U+10000 and U+10FFFF, plus U+D7FF and U+E000 on either side of the surrogates. The
    // others step just past them with overlong forms, a surrogate and a code point above the last,
    // or are cut short or begin with an impossible byte. The explicit length in the last one keeps
    // its NUL bytes.
    const std::vector<std::string> texts = {
        "", "plain", "\x7f", "\xc2\x80 \xdf\xbf", "\xe0\xa0\x80 \xed\x9f\xbf \xee\x80\x80 \xef\xbf\xbf",
        "\xf0\x90\x80\x80 \xf4\x8f\xbf\xbf", "\xc0\xaf overlong", "\xc1\xbf", "\xe0\x9f\xbf",
        "\xed\xa0\x80 surrogate", "\xf0\x8f\xbf\xbf", "\xf4\x90\x80\x80 past the last", "\xf5\x80\x80\x80",
        "cut \xe2\x82", "cut at the end \xf0\x9f\x98", "\x80 lone", "\xfe\xff", "tab\tand \"quote\"",
        std::string("nul \0 inside", 13)};
    MessagePage page;
    // With the row ids, which start at the lowest 64-bit integer, this covers both ends of the
    // signed range. The lowest one has no positive counterpart, so a writer that simply negates it
    // would overflow.
    page.total = std::numeric_limits<std::int64_t>::max();
    page.unread = -1;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        MessageRow row;
        row.id = std::numeric_limits<std::int64_t>::min() + static_cast<std::int64_t>(i);
        row.subject = texts[i];
        // Pairs each text with one from the other end of the list, so every text is also written
        // in a second field beside different neighbours.
        row.from_name = texts[texts.size() - 1 - i];
        row.seen = i % 2 == 0;
        // Rows 0, 3, 6 and so on get a snippet and the others keep the default, so one page holds
        // both states of the field.
        if (i % 3 == 0) row.snippet = texts[i] + texts[i];
        page.rows.push_back(row);
        // The reference builds the record as an ordered_json, which keeps the declaration order,
        // and lets the library write it. The two texts can then be compared byte for byte, with no
        // expected text to maintain by hand.
        EXPECT_EQ(write_compact(Address{texts[i], ""}),
                  dump_json_compact(detail::write_kind<nlohmann::ordered_json>(Address{texts[i], ""})))
            << "text " << i;
    }
    // Repeats the comparison on the whole page, which adds the nested rows, the commas between
    // them, the numbers and the flags.
    EXPECT_EQ(write_compact(page), dump_json_compact(detail::write_kind<nlohmann::ordered_json>(page)));
    EXPECT_EQ(write_compact(std::vector<MessagePage>{}), "[]");
}

TEST(RecordWriting, PrettyTextParsesBackToTheSameValue) {
    AttachIn attach{"/tmp/a b.pdf", "a b.pdf", 12};
    std::string pretty = write_pretty(attach);
    // Fixes the layout: two spaces of indent, one space after each colon, declaration order and no
    // newline at the end.
    EXPECT_EQ(pretty, "{\n  \"path\": \"/tmp/a b.pdf\",\n  \"name\": \"a b.pdf\",\n  \"size\": 12\n}");
    EXPECT_EQ(read_text<AttachIn>(pretty), attach);
    // Both sides are json objects with sorted keys, so this compares content alone and holds
    // whatever the order in the text.
    EXPECT_EQ(json::parse(pretty), to_value(attach));
}

}  // namespace
}  // namespace tw::records
