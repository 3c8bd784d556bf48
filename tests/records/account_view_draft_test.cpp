// Account, AccountInput, View, DraftInput, PreparedDraft and AttachIn.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/account.h"
#include "records/codec.h"
#include "records/command_args.h"
#include "records/draft.h"
#include "records/view.h"
#include "records/read_errors.h"

namespace tw::records {
namespace {

using nlohmann::json;
using test::error_of;
using test::expect_read;

// The values are positional, so their order must follow the declaration of Account. The two flags
// at the end, accept_invalid_certs and archive, differ so that swapping them would show in the
// written text.
Account sample_account() {
    return Account{3,          "Home", "me@example.org", "Me", "#a0b1c2", "password", "me", "imap.example.org", 993,
                   "tls",      "smtp.example.org", 587, "starttls", true, false};
}

// Differs from a written Account: the id is null, there is a password, and auth_type and archive
// are absent.
json account_input_json() {
    return json::parse(R"({"id":null,"name":"Home","email":"me@example.org","display_name":"Me","color":"#a0b1c2",
        "username":"me","imap_host":"imap.example.org","imap_port":993,"imap_security":"tls",
        "smtp_host":"smtp.example.org","smtp_port":587,"smtp_security":"starttls",
        "accept_invalid_certs":true,"password":"secret"})");
}

TEST(AccountRecord, WritesFifteenKeysInOrderAndReadsBack) {
    Account account = sample_account();
    std::string text = write_compact(account);
    EXPECT_EQ(text,
              R"({"id":3,"name":"Home","email":"me@example.org","display_name":"Me","color":"#a0b1c2",)"
              R"("auth_type":"password","username":"me","imap_host":"imap.example.org","imap_port":993,)"
              R"("imap_security":"tls","smtp_host":"smtp.example.org","smtp_port":587,)"
              R"("smtp_security":"starttls","accept_invalid_certs":true,"archive":false})");
    EXPECT_EQ(read_value<Account>(json::parse(text)), account);
    // The backup header holds accounts as values, keys in byte order.
    json value = to_value(account);
    EXPECT_EQ(value.begin().key(), "accept_invalid_certs");
    EXPECT_EQ(read_value<Account>(value), account);

    json values = json::array();
    // The ordered type keeps the keys as they stand in the text, which is the order the array form
    // expects. Plain json would sort them and put accept_invalid_certs where the id belongs.
    nlohmann::ordered_json in_order = nlohmann::ordered_json::parse(text);
    for (const auto& field : in_order) values.push_back(json(field));
    EXPECT_EQ(read_value<Account>(values), account);
    // Removes `archive`, the last element. The array form of Account has no optional tail, so 14
    // elements are refused.
    values.erase(values.size() - 1);
    EXPECT_EQ(error_of([&] { (void)read_value<Account>(values); }),
              "invalid length 14, expected struct Account with 15 elements");
}

TEST(AccountRecord, AccountInputReadsItsCases) {
    AccountInput with_null_id = read_value<AccountInput>(account_input_json());
    // A missing id and a null id must give equal records, both meaning that no id is set.
    json no_id = account_input_json();
    no_id.erase("id");
    EXPECT_EQ(read_value<AccountInput>(no_id), with_null_id);
    EXPECT_FALSE(with_null_id.id.has_value());
    EXPECT_EQ(with_null_id.password, "secret");

    // An Account with a password added reads as an input for that account.
    json from_account = to_value(sample_account());
    // The value still carries auth_type and archive, which the plain input lacks, and it reads all
    // the same. An empty password counts as present, so it does not raise the missing field error.
    from_account["password"] = "";
    AccountInput change = read_value<AccountInput>(from_account);
    EXPECT_EQ(change.id, std::optional<std::int64_t>(3));
    EXPECT_EQ(change.password, "");

    struct PortCase {
        json port;
        std::string error;
    };
    // A whole number outside 0 to 65535 is an invalid value, while text is an invalid type even
    // when it spells a valid port. `<read>` marks the rows that read without an error, here both
    // ends of the range.
    std::vector<PortCase> ports = {
        {-1, "invalid value: integer `-1`, expected u16"},
        {70000, "invalid value: integer `70000`, expected u16"},
        {"993", R"(invalid type: string "993", expected u16)"},
        {0, "<read>"},
        {65535, "<read>"},
    };
    for (const PortCase& c : ports) {
        json input = account_input_json();
        input["imap_port"] = c.port;
        EXPECT_EQ(error_of([&] { (void)read_value<AccountInput>(input); }), c.error) << c.port;
    }
}

TEST(AccountRecord, SaveAccountArgumentErrorsAreWrapped) {
    json input = account_input_json();
    input.erase("password");
    // The argument is looked up by name in the object of arguments. The reader's own message is
    // kept whole behind a prefix that names the argument and the command.
    EXPECT_EQ(error_of([&] { (void)read_command_arg<AccountInput>(json{{"input", input}}, "save_account", "input"); }),
              "invalid args `input` for command `save_account`: missing field `password`");
}

TEST(ViewRecord, ReadsObjectArrayAndDefaultedTail) {
    View inbox{std::nullopt, "role", "inbox", std::nullopt, std::nullopt, std::nullopt};
    struct Case {
        std::string label;
        std::string text;
        std::string error;
        View expected;
    };
    // In array form the first four elements are required and the last two may be left off: four
    // read, three fail, and seven fail as too many. In object form `kind` alone is enough. Its
    // text is not checked against a list of known kinds, so `Folder` reads as it stands.
    std::vector<Case> cases = {
        {"kind and role only", R"({"kind":"role","role":"inbox"})", "<read>", inbox},
        {"four elements", R"([null,"role","inbox",null])", "<read>", inbox},
        {"five elements", R"([null,"role","inbox",null,"size"])", "<read>",
         View{std::nullopt, "role", "inbox", std::nullopt, "size", std::nullopt}},
        {"all six", R"([4,"folder",null,9,"Date",false])", "<read>", View{4, "folder", std::nullopt, 9, "Date", false}},
        {"three elements", R"([null,"role","inbox"])", "invalid length 3, expected struct View with 6 elements", {}},
        {"seven elements", R"([null,"role","inbox",null,null,null,1])",
         "invalid length 7, expected fewer elements in array", {}},
        {"no kind", R"({"role":"inbox"})", "missing field `kind`", {}},
        {"desc as text", R"({"kind":"role","desc":"no"})", R"(invalid type: string "no", expected a boolean)", {}},
        {"unknown kind reads", R"({"kind":"Folder"})", "<read>", View{std::nullopt, "Folder", {}, {}, {}, {}}},
    };
    for (const Case& c : cases) {
        expect_read([&] { return read_value<View>(json::parse(c.text)); }, c.error, c.expected, c.label);
    }
    EXPECT_EQ(error_of([&] { (void)read_command_arg<View>(json{{"view", {{"role", "x"}}}}, "list_messages", "view"); }),
              "invalid args `view` for command `list_messages`: missing field `kind`");
}

// The two attachments use the two accepted shapes, an object with a size and an array that stops
// before it. The four reply and draft keys are left out, which the test below compares with
// writing them as null.
json draft_json() {
    return json::parse(R"({"account_id":2,"to":"a@x","cc":"","bcc":"","subject":"Hi","html":"<p>x</p>",
        "attachments":[{"path":"/tmp/a.pdf","name":"a.pdf","size":10},["/tmp/b.txt","b.txt"]]})");
}

TEST(DraftRecords, DraftInputReadsAndRefuses) {
    DraftInput draft = read_value<DraftInput>(draft_json());
    ASSERT_EQ(draft.attachments.size(), 2u);
    // The array form gave no size, so it falls back to 0.
    EXPECT_EQ(draft.attachments[1], (AttachIn{"/tmp/b.txt", "b.txt", 0}));
    json nulls = draft_json();
    for (const char* key : {"in_reply_to", "references", "reply_to_id", "draft_id"}) nulls[key] = nullptr;
    EXPECT_EQ(read_value<DraftInput>(nulls), draft);

    struct Case {
        std::string label;
        std::string key;
        std::optional<json> value;  // none: the key is left out
        std::string error;
    };
    // Messages for a bad attachment name the fault but neither the list nor the element's
    // position. For a size, -1 is an integer out of range and so an invalid value, whereas 1.5 is
    // not an integer at all and so an invalid type.
    std::vector<Case> cases = {
        {"no bcc", "bcc", std::nullopt, "missing field `bcc`"},
        {"no cc", "cc", std::nullopt, "missing field `cc`"},
        {"null account", "account_id", json(nullptr), "invalid type: null, expected i64"},
        {"attachment without path", "attachments", json::parse(R"([{"name":"a"}])"), "missing field `path`"},
        {"attachment with negative size", "attachments", json::parse(R"([{"path":"/p","name":"a","size":-1}])"),
         "invalid value: integer `-1`, expected u64"},
        {"attachment with fractional size", "attachments", json::parse(R"([["/p","a",1.5]])"),
         "invalid type: floating point `1.5`, expected u64"},
        {"attachment as four elements", "attachments", json::parse(R"([["/p","a",1,2]])"),
         "invalid length 4, expected fewer elements in array"},
        {"attachment as text", "attachments", json::parse(R"(["/p"])"),
         R"(invalid type: string "/p", expected struct AttachIn)"},
    };
    for (const Case& c : cases) {
        json input = draft_json();
        // Every row starts from the valid draft and changes one key, so the message can only come
        // from that key.
        if (c.value) input[c.key] = *c.value;
        else input.erase(c.key);
        EXPECT_EQ(error_of([&] { (void)read_value<DraftInput>(input); }), c.error) << c.label;
    }
    // The other required fields are missing here too, yet the null is what gets reported: a bad
    // value is met while the keys are read, before the check for missing ones.
    EXPECT_EQ(error_of([&] { (void)read_command_arg<DraftInput>(json{{"draft", json::parse(R"({"account_id":null})")}},
                                                                  "send_message", "draft"); }),
              "invalid args `draft` for command `send_message`: invalid type: null, expected i64");
}

TEST(DraftRecords, PreparedDraftAndAttachInWriteEveryKey) {
    // Only two fields are set, so the text shows the defaults: empty strings for the plain fields
    // and null for the optional ones. Null keys are written out, never dropped.
    PreparedDraft fresh;
    fresh.to = "b@x";
    fresh.attachments = {AttachIn{"/s/1", "r.pdf", 5}};
    EXPECT_EQ(write_compact(fresh),
              R"({"account_id":null,"to":"b@x","cc":"","bcc":"","subject":"","html":"",)"
              R"("attachments":[{"path":"/s/1","name":"r.pdf","size":5}],)"
              R"("in_reply_to":null,"references":null,"reply_to_id":null,"draft_id":null})");
    // Key sorting reaches nested records as well: `name` comes before `path` here, while the
    // compact text above keeps the declared order.
    EXPECT_EQ(dump_json_compact(to_value(fresh).at("attachments")), R"([{"name":"r.pdf","path":"/s/1","size":5}])");
    // A size of 0 is written even though reading would supply the same default.
    EXPECT_EQ(write_compact(AttachIn{"/p", "n", 0}), R"({"path":"/p","name":"n","size":0})");
}

}  // namespace
}  // namespace tw::records
