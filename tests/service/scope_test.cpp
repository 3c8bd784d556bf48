// Every reading and changing operation under the three kinds of scope: the
// desktop (all accounts), a remote session of account A, and a remote
// session without accounts. Objects of account B are never reachable from
// A's session, and nothing is reachable from the empty one.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/codec.h"
#include "service/folder_operations.h"
#include "service/message_changes.h"
#include "service/message_reading.h"
#include "service/scope.h"
#include "service/settings_operations.h"
#include "service/service_fixture.h"

namespace tw::service {
namespace {

using records::View;

// Runs one table of operations under each of three scopes and compares every outcome, as a short
// text, with the text expected for that scope; further tests then call the scope checks directly.
// For each scope the fixture builds accounts A and B afresh and turns A's id into the scope. The
// rows of one run share that store and go from top to bottom, so a row sees what the earlier ones
// changed. An operation's Error becomes text as well, so refusals and results are compared in the
// same way.
struct ScopeCase {
    const char* name;
    AccountScope (*scope)(std::int64_t a);
};

// GoogleTest finds this through the namespace of the type and prints the name in its messages;
// otherwise it would print the raw bytes of the struct.
void PrintTo(const ScopeCase& scope_case, std::ostream* out) { *out << scope_case.name; }

// The scopes are functions because A's id is known only once SetUp has added the account. No value
// means no restriction, whereas an empty list means a session that reaches no account; the two
// must not be confused.
const ScopeCase kScopes[] = {
    {"desktop", [](std::int64_t) -> AccountScope { return std::nullopt; }},
    {"sessionOfA", [](std::int64_t a) -> AccountScope { return std::vector<std::int64_t>{a}; }},
    {"emptySession", [](std::int64_t) -> AccountScope { return std::vector<std::int64_t>{}; }},
};

// The fixture comes from a plain test class, so the parameter is added through WithParamInterface.
// The members are public because the lambdas in the table use them from outside the class.
class ScopeTable : public tw::test::TwoAccountsTest, public ::testing::WithParamInterface<ScopeCase> {
public:
    void SetUp() override {
        TwoAccountsTest::SetUp();
        // Must follow the base SetUp, which sets a; before it the session would be made for
        // account 0.
        scope = GetParam().scope(a);
    }

    // The operation's outcome as a short text: its value or its error.
    static std::string outcome(const std::function<std::string()>& run) {
        // Only the client's own Error becomes text; another exception escapes and fails the test.
        try {
            return run();
        } catch (const Error& error) {
            return std::string("error: ") + error.message();
        }
    }

    // Without an account the view covers whatever the scope allows; with one, the scope must
    // contain it or the operation refuses.
    View inbox_view(std::optional<std::int64_t> account) {
        View view;
        view.account_id = account;
        view.kind = "role";
        view.role = "inbox";
        return view;
    }

    AccountScope scope;
};

// The last three fields are the expected outcomes, one for each kind of scope.
struct Row {
    const char* what;
    std::function<std::string(ScopeTable&)> run;
    const char* desktop;
    const char* session_a;
    const char* empty;
};

// The table keeps pointers into this string, so it must stay unchanged for as long as the table is
// used.
const std::string kNA = "error: That is not available";

// Rows and total are both shown, so a message of another account that is left out of the page but
// still counted is noticed too.
std::string rows_of(const records::MessagePage& page) {
    return std::to_string(page.rows.size()) + " rows, total " + std::to_string(page.total);
}

// New rows must fit their place: the flags, new folders and new names made by earlier rows remain,
// and B's local folder is deleted near the end because rows above still use it.
const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        {"list one account", [](ScopeTable& t) { return rows_of(list_messages(t.state(), t.scope, t.inbox_view(t.a), 0, 50)); },
         "1 rows, total 1", "1 rows, total 1", kNA.c_str()},
        {"list another account",
         [](ScopeTable& t) { return rows_of(list_messages(t.state(), t.scope, t.inbox_view(t.b), 0, 50)); },
         "1 rows, total 1", kNA.c_str(), kNA.c_str()},
        {"list all accounts",
         [](ScopeTable& t) { return rows_of(list_messages(t.state(), t.scope, t.inbox_view(std::nullopt), 0, 50)); },
         "2 rows, total 2", "1 rows, total 1", "0 rows, total 0"},
        {"position of B's message",
         [](ScopeTable& t) {
             // The view names no account and is therefore allowed, so a message outside the scope
             // has no position instead of causing an error.
             const auto at = view_position(t.state(), t.scope, t.inbox_view(std::nullopt), t.msg_b, std::nullopt,
                                           std::nullopt);
             return at ? "found" : "none";
         },
         "found", "none", "none"},
        {"position in A's view",
         [](ScopeTable& t) {
             // Here the view itself names A, so the session without accounts is refused instead of
             // finding nothing.
             const auto at = view_position(t.state(), t.scope, t.inbox_view(t.a), t.msg_a, std::nullopt, std::nullopt);
             return at ? "found" : "none";
         },
         "found", "found", kNA.c_str()},
        {"search", [](ScopeTable& t) { return std::to_string(search_messages(t.state(), t.scope, "hello", 10, "main").total); },
         "2", "1", "0"},
        {"read A's message", [](ScopeTable& t) { return get_message(t.state(), t.scope, t.msg_a).subject; }, "alpha",
         "alpha", kNA.c_str()},
        {"read B's message", [](ScopeTable& t) { return get_message(t.state(), t.scope, t.msg_b).subject; }, "beta",
         kNA.c_str(), kNA.c_str()},
        {"suggest senders",
         [](ScopeTable& t) { return std::to_string(suggest_contacts(t.state(), t.scope, "example").size()); }, "2",
         "1", "0"},
        {"sync status",
         [](ScopeTable& t) {
             // The test puts in both statuses itself, so the counts 2, 1 and 0 show the filtering
             // by scope alone.
             t.statuses().put(t.a, sync::sync_status_object(t.a, "idle", ""));
             t.statuses().put(t.b, sync::sync_status_object(t.b, "idle", ""));
             return std::to_string(get_sync_status(t.state(), t.scope).size());
         },
         "2", "1", "0"},
        {"folders", [](ScopeTable& t) { return std::to_string(get_folders(t.state(), t.scope).size()); }, "4", "2",
         "0"},
        {"flag A's message",
         [](ScopeTable& t) {
             set_flag(t.state(), t.scope, {t.msg_a}, "flagged", true);
             return "ok";
         },
         "ok", "ok", kNA.c_str()},
        {"flag both",
         [](ScopeTable& t) {
             // One message of B is enough for A's session to have the whole call refused.
             set_flag(t.state(), t.scope, {t.msg_a, t.msg_b}, "flagged", true);
             return "ok";
         },
         "ok", kNA.c_str(), kNA.c_str()},
        {"move into B's folder",
         [](ScopeTable& t) {
             // With no messages in the list, the refusal can come only from the target folder.
             move_messages(t.state(), t.scope, {}, t.local_b);
             return "ok";
         },
         "ok", kNA.c_str(), kNA.c_str()},
        {"move into a missing folder",
         [](ScopeTable& t) {
             // A session gets the same answer for a missing folder as for one of another account,
             // so it cannot learn which ids exist; the desktop is told the real reason.
             move_messages(t.state(), t.scope, {t.msg_a}, 999999);
             return "ok";
         },
         "error: That folder no longer exists", kNA.c_str(), kNA.c_str()},
        {"create a folder of A",
         [](ScopeTable& t) { return create_folder(t.state(), t.scope, t.a, "New", std::nullopt, true).name; }, "New",
         "New", kNA.c_str()},
        {"create a folder under B's folder",
         [](ScopeTable& t) { return create_folder(t.state(), t.scope, t.a, "Sub", t.local_b, true).name; },
         "error: That folder belongs to another account", kNA.c_str(), kNA.c_str()},
        {"rename A's folder",
         [](ScopeTable& t) {
             rename_folder(t.state(), t.scope, t.local_a, "Renamed");
             return "ok";
         },
         "ok", "ok", kNA.c_str()},
        {"rename a missing folder",
         [](ScopeTable& t) {
             rename_folder(t.state(), t.scope, 999999, "x");
             return "ok";
         },
         "error: Folder not found", kNA.c_str(), kNA.c_str()},
        {"move A's message to A's trash",
         [](ScopeTable& t) {
             // A has no folder with the trash role here, and the move still succeeds.
             move_to_role(t.state(), t.scope, {t.msg_a}, "trash");
             return "ok";
         },
         "ok", "ok", kNA.c_str()},
        {"delete B's folder",
         [](ScopeTable& t) {
             delete_folder(t.state(), t.scope, t.local_b);
             return "ok";
         },
         "ok", kNA.c_str(), kNA.c_str()},
        {"write block_remote",
         [](ScopeTable& t) {
             // This setting belongs to no account, so even a session without accounts may write
             // it.
             set_setting(t.state(), t.scope, "block_remote", "1");
             return "ok";
         },
         "ok", "ok", "ok"},
    };
    return table;
}

TEST_P(ScopeTable, EveryOperationAnswersWithinItsScope) {
    for (const Row& row : rows()) {
        // The scope must be tested for a value before it is tested for being empty, as the desktop
        // has no list to look at.
        const char* expected = scope ? (scope->empty() ? row.empty : row.session_a) : row.desktop;
        // EXPECT lets the remaining rows run after a mismatch, and the row's name tells which one
        // failed.
        EXPECT_EQ(outcome([&] { return row.run(*this); }), expected) << row.what;
    }
}

// GoogleTest builds the test names from these, so they may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Scopes, ScopeTable, ::testing::ValuesIn(kScopes),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

class ScopeChecks : public tw::test::ServiceTest {};

TEST_F(ScopeChecks, ConditionsHoldOnlyDecimalIds) {
    // The result is a condition to put into a query: "1" holds for every row and "0" for none,
    // which spares the empty list an IN without values.
    EXPECT_EQ(account_scope_sql(std::nullopt, "m.account_id"), "1");
    EXPECT_EQ(account_scope_sql(std::vector<std::int64_t>{}, "m.account_id"), "0");
    // The ids are written into the text as numbers, here up to the largest 64-bit value, and the
    // column name is used as given.
    EXPECT_EQ(account_scope_sql(std::vector<std::int64_t>{3, -1, 9223372036854775807}, "account_id"),
              "account_id IN (3,-1,9223372036854775807)");
}

TEST_F(ScopeChecks, BatchesAboveOneHundredThousandAreRefusedBeforeTheDatabase) {
    EXPECT_NO_THROW(check_batch_size(100000));
    EXPECT_EQ(tw::test::error_of([] { check_batch_size(100001); }), kTooManyText);
    // The same id 100001 times: the limit counts entries, not different messages.
    const std::vector<std::int64_t> too_many(100001, 1);
    state();
    EXPECT_EQ(tw::test::error_of([&] { set_flag(state(), std::nullopt, too_many, "seen", true); }), kTooManyText);
    EXPECT_EQ(tw::test::error_of([&] { move_to_role(state(), std::nullopt, too_many, "trash"); }), kTooManyText);
    // A refused batch announces no change.
    EXPECT_TRUE(events.empty());
}

TEST_F(ScopeChecks, OneIdOutsideInTheLastChunkRefusesTheWholeList) {
    const auto a = add_account("a@example.org");
    const auto b = add_account("b@example.org");
    const auto inbox_b = add_folder(b, "INBOX", "inbox");
    const auto outside = add_stored(b, inbox_b, "outside");
    std::vector<std::int64_t> ids;
    for (std::int64_t i = 0; i < 11999; ++i) ids.push_back(10'000'000 + i);  // no such messages: they pass
    const AccountScope session = std::vector<std::int64_t>{a};
    // Shows that the 11999 unknown ids pass by themselves, so the refusal below is due to the one
    // id added.
    EXPECT_NO_THROW(check_messages_scope(session, db(), ids));
    ids.push_back(outside);  // the 12000th id, in the third chunk
    EXPECT_EQ(tw::test::error_of([&] { check_messages_scope(session, db(), ids); }), kNotAvailableText);
    // Without a scope the same list passes, including B's message.
    EXPECT_NO_THROW(check_messages_scope(std::nullopt, db(), ids));
}

TEST_F(ScopeChecks, StatusesWithoutAnAccountReachOnlyTheDesktop) {
    // The entry is stored under 5, but its object has no account_id.
    statuses().put(5, nlohmann::ordered_json{{"state", "idle"}});
    statuses().put(6, sync::sync_status_object(6, "error", "sign-in failed: no"));
    EXPECT_EQ(get_sync_status(state(), std::nullopt).size(), 2u);
    // The scope contains both 5 and 6, yet one status comes back: the key in the table does not
    // count, the account_id inside the object does.
    const auto remote = get_sync_status(state(), std::vector<std::int64_t>{5, 6});
    ASSERT_EQ(remote.size(), 1u);
    EXPECT_EQ(remote[0]["account_id"], 6);
}

TEST_F(ScopeChecks, MissingFoldersPassOnlyWithoutAScope) {
    // The desktop passes the check with a missing folder, which leaves the operation to report it,
    // as in the table's rows on missing folders.
    EXPECT_NO_THROW(check_folder_scope(std::nullopt, db(), 424242));
    EXPECT_EQ(tw::test::error_of([&] { check_folder_scope(std::vector<std::int64_t>{}, db(), 424242); }),
              kNotAvailableText);
    // What marks a remote session is that a list is present, even an empty one.
    EXPECT_EQ(tw::test::error_of([] { refuse_remote_account_change(std::vector<std::int64_t>{}); }),
              kRemoteAccountChangeText);
    EXPECT_NO_THROW(refuse_remote_account_change(std::nullopt));
}

}  // namespace
}  // namespace tw::service
