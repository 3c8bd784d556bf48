// The JSON objects inside a backup and the rules by which a restore takes
// them, including what it does with values a writer never makes.
#include <gtest/gtest.h>

#include "archive/backup_records.h"
#include "content/pinned_zone.h"
#include "records/codec.h"

namespace tw::archive {
namespace {

using nlohmann::json;

// Wraps a value as a record with no raw part, so the readers can be tested without an encrypted
// file. Kind 1 is what read_backup_header takes as a header; a case that needs another kind passes
// it, as the one with 2 does.
BackupRecord header_record(json value, std::uint8_t kind = 1) { return {kind, std::move(value), {}}; }

records::Account sample_account() {
    records::Account account;
    account.id = 3;
    account.name = "Work";
    account.email = "me@example.test";
    account.auth_type = "password";
    account.imap_port = 993;
    account.archive = true;
    return account;
}

TEST(BackupHeaderObject, RoundTripsAccountsFoldersAndSettings) {
    BackupHeaderContent content;
    content.accounts.push_back(sample_account());
    content.folders = {{10, 3, "Projects/2024"}, {11, 3, "Inbox copy"}};
    content.settings = {{"sort", "date"}, {"reply_window", "true"}};
    const json object = backup_header_object(content, "2026-12-12T23:16:00.500+01:00");
    // Every account field is written under its own key, so this count moves when a field is added
    // to or dropped from the stored account.
    EXPECT_EQ(object["accounts"][0].size(), 15u);
    EXPECT_EQ(object["made"], "2026-12-12T23:16:00.500+01:00");
    const BackupHeaderContent back = read_backup_header(header_record(object));
    EXPECT_EQ(back.accounts, content.accounts);
    EXPECT_EQ(back.folders, content.folders);
    EXPECT_EQ(back.settings, content.settings);
}

// A wrong kind, shape or version means the file is not a backup at all, which is a different fault
// from the damage reported for an account that does not read.
TEST(BackupHeaderObject, FirstRecordMustBeAHeaderOfVersionOne) {
    struct Case {
        const char* name;
        BackupRecord record;
    };
    // The version must be the integer 1. Both "1" and 1.0 are refused, so the type counts as well
    // as the value: a plain numeric comparison would let 1.0 through.
    const std::vector<Case> refused = {
        {"message record first", header_record({{"version", 1}}, 2)},
        {"not an object", header_record(json::array({1}))},
        {"no version", header_record(json::object())},
        {"version 2", header_record({{"version", 2}})},
        {"version as text", header_record({{"version", "1"}})},
        {"version as a float", header_record({{"version", 1.0}})},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        try {
            read_backup_header(c.record);
            // Reached only when nothing was thrown. It records the failure without leaving the
            // test, so the remaining cases still run.
            ADD_FAILURE();
        } catch (const BackupError& error) {
            EXPECT_EQ(error.fault(), BackupFault::not_a_backup);
        }
    }
    // Version is the one key a header must have; accounts, folders and settings may all be
    // missing.
    EXPECT_NO_THROW(read_backup_header(header_record({{"version", 1}})));
}

TEST(BackupHeaderObject, AnAccountThatDoesNotReadIsDamage) {
    json account = records::to_value(sample_account());
    // Taking away one key is enough to make the account unreadable. Accounts are stricter than
    // folders and settings, whose bad entries are dropped: folders and messages refer to accounts.
    account.erase("archive");
    try {
        read_backup_header(header_record({{"version", 1}, {"accounts", json::array({account})}}));
        FAIL();
    } catch (const BackupError& error) {
        EXPECT_EQ(error.fault(), BackupFault::damaged);
    }
}

TEST(BackupHeaderObject, UnusableFoldersAndSettingsAreLeftOut) {
    // An accounts value that is no list reads as no accounts, while a list holding a broken
    // account throws. Of the six folder entries only the first has two integer ids and a text
    // name. A setting must be text, so 5 and null go and "date" stays.
    const json object = {
        {"version", 1},
        {"accounts", "not a list"},
        {"folders", json::array({json{{"id", 1}, {"account_id", 2}, {"name", "kept"}},
                                 json{{"id", "1"}, {"account_id", 2}, {"name", "id as text"}},
                                 json{{"id", 1}, {"account_id", 2.5}, {"name", "account as float"}},
                                 json{{"id", 1}, {"account_id", 2}, {"name", 5}},
                                 json{{"id", 1}, {"account_id", 2}},
                                 json("not an object")})},
        {"settings", {{"sort", "date"}, {"count", 5}, {"flag", nullptr}}},
    };
    const BackupHeaderContent content = read_backup_header(header_record(object));
    EXPECT_TRUE(content.accounts.empty());
    EXPECT_EQ(content.folders, (std::vector<BackupFolder>{{1, 2, "kept"}}));
    EXPECT_EQ(content.settings, (std::map<std::string, std::string>{{"sort", "date"}}));
}

// Reading a message's values never fails here. Each value falls back on its own, so one bad value
// does not cost the others: with an oversized folder and date -5, the folder is empty and the date
// is still -5.
TEST(BackupMessageObject, MissingOrMistypedValuesTakeTheirDefaults) {
    struct Case {
        json value;
        BackupMessageInfo expected;
    };
    // The defaults are no folder, date 0, seen, not flagged and not answered. Numbers do not pass
    // for booleans, so seen 0 stays true. The folder 18446744073709551615 does not fit a signed
    // 64-bit id, and 4.0 is a float, so both give no folder.
    const std::vector<Case> cases = {
        {{{"folder", 4}, {"date", 1700000000}, {"seen", false}, {"flagged", true}, {"answered", true}},
         {4, 1700000000, false, true, true}},
        {json::object(), {std::nullopt, 0, true, false, false}},
        {{{"folder", "4"}, {"date", "yesterday"}, {"seen", 0}, {"flagged", 1}, {"answered", "yes"}},
         {std::nullopt, 0, true, false, false}},
        {{{"folder", 18446744073709551615u}, {"date", -5}}, {std::nullopt, -5, true, false, false}},
        {{{"folder", 4.0}, {"date", 1.5}}, {std::nullopt, 0, true, false, false}},
        {json::array(), {std::nullopt, 0, true, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(read_backup_message(c.value), c.expected);
    }
}

// The json type keeps its keys sorted, so the text does not follow the order of the struct's
// fields, which starts with the folder.
TEST(BackupMessageObject, KeysComeOutInByteOrder) {
    EXPECT_EQ(backup_message_object({9, 1700000000, true, false, true}).dump(),
              R"({"answered":true,"date":1700000000,"flagged":false,"folder":9,"seen":true})");
    EXPECT_EQ(backup_end_object(12).dump(), R"({"messages":12})");
}

// The fraction has no digits, three, six or nine, whichever is the fewest that loses nothing: 500
// ms gives .500, 250 µs gives .000250 and 1 ns needs all nine.
TEST(BackupMadeTime, LocalTimeWithOffsetAndTheShortestExactFraction) {
    tw::test::PinnedZone zone;
    using namespace std::chrono;
    // Both moments are UTC. 22:16 in December reads 23:16 at +01:00, and 10:00 in July reads 12:00
    // at +02:00, so the offset must come from the date being written and not from today's.
    const sys_seconds winter = sys_days{2026y / 12 / 12} + 22h + 16min;
    const sys_seconds summer = sys_days{2026y / 7 / 1} + 10h;
    EXPECT_EQ(rfc3339_local(winter + 500ms), "2026-12-12T23:16:00.500+01:00");
    EXPECT_EQ(rfc3339_local(winter), "2026-12-12T23:16:00+01:00");
    EXPECT_EQ(rfc3339_local(summer), "2026-07-01T12:00:00+02:00");
    EXPECT_EQ(rfc3339_local(summer + 250us), "2026-07-01T12:00:00.000250+02:00");
    EXPECT_EQ(rfc3339_local(summer + 123456789ns), "2026-07-01T12:00:00.123456789+02:00");
    EXPECT_EQ(rfc3339_local(summer + 1ns), "2026-07-01T12:00:00.000000001+02:00");
}

TEST(BackupMadeTime, OffsetsWestOfGreenwichAndHalfHours) {
    using namespace std::chrono;
    const sys_seconds noon = sys_days{2026y / 1 / 15} + 12h;
    {
        // In this notation a positive number lies west of Greenwich, so 3:30 becomes -03:30 and
        // noon UTC reads 08:30. The minus sign covers the minutes too.
        tw::test::PinnedZone zone("NST3:30");
        EXPECT_EQ(rfc3339_local(noon), "2026-01-15T08:30:00-03:30");
    }
    {
        // A zero offset is written as +00:00, not as Z.
        tw::test::PinnedZone zone("UTC0");
        EXPECT_EQ(rfc3339_local(noon), "2026-01-15T12:00:00+00:00");
    }
}

}  // namespace
}  // namespace tw::archive
