// Lists, positions, search and reading through the operation layer: the
// command layer's limits, snippets, and what a deleted or unread message
// looks like.
#include <atomic>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "service/message_reading.h"
#include "service/service_fixture.h"
#include "store/db/fts_tokenizer.h"
#include "sync/thread_watch.h"

namespace tw::service {
namespace {

// Each test calls reading operations through state() and checks them against three inbox messages
// of one account, which SetUp writes through db() before each test. The AppState opens a database
// connection of its own on first use, so rows written through db() reach the operations by way of
// the shared database file. Two tests run searches on threads of their own and control the order
// of events, one by holding the lock on that connection, the other by blocking inside an SQLite
// callback. The subjects and bodies are chosen so that "report" finds the first and third message
// and "done" the second and third.
class Reading : public tw::test::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        account = add_account("a@example.org");
        inbox = add_folder(account, "INBOX", "inbox");
        first = add_stored(account, inbox, "Quarterly report", "Ann <ann@example.org>", "the report is attached");
        second = add_stored(account, inbox, "100% done", "Bea <bea@example.org>", "all done");
        third = add_stored(account, inbox, "100_ done", "Cid <cid@example.org>", "nothing to report");
        // The unread count of 1 that later checks expect comes from this one row.
        store::db::execute(db(), "UPDATE messages SET seen = 0 WHERE id = ?1", {first});
    }

    // The view names no account, so the scope alone limits it. Ascending by subject, the rows are
    // "100% done", "100_ done" and "Quarterly report", at positions 0, 1 and 2.
    records::View inbox_view(const char* sort = "subject") {
        records::View view;
        view.kind = "role";
        view.role = "inbox";
        view.sort = sort;
        view.desc = false;
        return view;
    }

    std::int64_t account = 0, inbox = 0, first = 0, second = 0, third = 0;
};

TEST_F(Reading, PagesAreClampedToTheirLimits) {
    const auto one = list_messages(state(), std::nullopt, inbox_view(), -5, 0);
    ASSERT_EQ(one.rows.size(), 1u) << "limit 0 reads as 1";
    EXPECT_EQ(one.rows[0].subject, "100% done") << "offset -5 reads as 0";
    EXPECT_EQ(one.total, 3);
    EXPECT_EQ(one.unread, 1);
    // From offset 2 one of the three rows is left, so an oversized limit is accepted and still
    // gives one row.
    EXPECT_EQ(list_messages(state(), std::nullopt, inbox_view(), 2, 999999).rows.size(), 1u);
}

TEST_F(Reading, PrefixesMatchWildCardsLiterally) {
    struct Case {
        const char* prefix;
        std::optional<std::int64_t> expected;
    };
    // "100_" is the telling case: with _ as a wildcard it would match "100% done" first and give 0
    // instead of 1. "QUART" shows that case is ignored, "100x" that no match gives no position.
    const std::vector<Case> cases = {{"100%", 0}, {"100_", 1}, {"QUART", 2}, {"100x", std::nullopt}};
    for (const Case& c : cases) {
        // The search here is by column and prefix, so the message id stays empty; the check on the
        // sent view below does the reverse.
        const auto found = view_position(state(), std::nullopt, inbox_view(), std::nullopt, "subject", c.prefix);
        EXPECT_EQ(found ? std::optional(found->position) : std::nullopt, c.expected) << c.prefix;
    }
    records::View sent = inbox_view();
    sent.role = "sent";
    EXPECT_EQ(view_position(state(), std::nullopt, sent, first, std::nullopt, std::nullopt), std::nullopt)
        << "a message outside the view has no position";
}

TEST_F(Reading, SearchHoldsItsLimitAndMarksTheWords) {
    const auto page = search_messages(state(), std::nullopt, "report", 0, "main");
    // The total counts both hits even though the limit lets one row through.
    EXPECT_EQ(page.total, 2);
    ASSERT_EQ(page.rows.size(), 1u) << "limit 0 reads as 1";
    ASSERT_TRUE(page.rows[0].snippet.has_value());
    // The bytes 1 and 2 enclose the matched word. A hex escape takes in every hex digit that
    // follows, so this literal works because "r" is not one; a word starting with a to f would
    // need a split literal.
    EXPECT_NE(page.rows[0].snippet->find("\x01report\x02"), std::string::npos) << *page.rows[0].snippet;
    EXPECT_EQ(search_messages(state(), std::nullopt, "report", 5000, "main").rows.size(), 2u);
}

// While a window's search waits for the busy connection, a newer search of
// the same window makes it give up unrun; the newer one and another
// window's search answer as usual.
TEST_F(Reading, ANewerSearchOfTheSameWindowReplacesTheOlderOne) {
    // The async policy gives each search its own thread at once. A deferred one would start only
    // at get(), and the waits on held() below would time out.
    const auto search = [this](const char* text, const char* window) {
        return std::async(std::launch::async,
                          [this, text, window] { return search_messages(state(), std::nullopt, text, 10, window); });
    };
    // Declared outside the lock's block on purpose: a future from std::async waits for its thread
    // when destroyed. If an ASSERT leaves the test early, the lock goes first and the waiting
    // searches can finish; the other way round the test would hang.
    std::future<records::SearchPage> older, newer, elsewhere;
    {
        auto busy = state().db.lock();
        older = search("report", "main");
        elsewhere = search("report", "message-7");
        // Both searches must be registered before the newer one starts, or it could come first and
        // be the one replaced.
        ASSERT_TRUE(tw::test::eventually(
            [&] { return state().searches.held("main") == 1 && state().searches.held("message-7") == 1; }));
        newer = search("done", "main");
        // A count of 2 shows that the newer search is registered while the older still waits, so
        // the lock can now be released.
        ASSERT_TRUE(tw::test::eventually([&] { return state().searches.held("main") == 2; }));
    }
    // get() throws the search's error again in this thread, where error_of turns it into text.
    EXPECT_EQ(tw::test::error_of([&] { older.get(); }), kSearchReplacedText);
    const auto done = newer.get();
    EXPECT_EQ(done.total, 2);
    ASSERT_EQ(done.rows.size(), 2u);
    EXPECT_EQ(done.rows[0].id, third);
    EXPECT_EQ(elsewhere.get().total, 2);
    EXPECT_EQ(state().searches.held("main"), 0u);
}

// Stands in for the snippet function of the commands' connection: the first
// hit it is asked for waits until the test lets it go, so that a search is
// known to be inside its statement; it counts the hits it was asked for.
struct HeldSnippet {
    // Set by the first call alone, as setting a promise twice throws.
    std::promise<void> entered;
    std::promise<void> release;
    // Members are initialised in the order of their declaration, so this must stay below release.
    std::shared_future<void> released = release.get_future().share();
    // Atomic because the search's thread counts while the test's thread reads.
    std::atomic<int> calls{0};

    static void call(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* result, int, sqlite3_value**) {
        // SQLite takes a plain function pointer, so the function is static and gets its object
        // back from the pointer given at registration.
        auto* self = static_cast<HeldSnippet*>(api->xUserData(fts));
        if (self->calls.fetch_add(1) == 0) {
            self->entered.set_value();
            self->released.wait();
        }
        sqlite3_result_text(result, "", 0, SQLITE_STATIC);
    }
};

// A window's search still running in the database is stopped there by the
// window's newer search: it answers that it was replaced (the page drops
// that answer unseen) without reading its other hits; the newer one answers
// in full, and the connection's writes afterwards run to their end.
TEST_F(Reading, ANewerSearchStopsTheOlderOneInsideTheDatabaseButNoWrite) {
    // Adds 2000 index rows, "bulk 1" to "bulk 2000", twice the limit of the older search below.
    store::db::execute(db(),
                       "INSERT INTO msg_fts(rowid, subject) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                       "FROM n WHERE i < 2000) SELECT i, 'bulk ' || i FROM n",
                       {}, store::db::Caching::once);
    // The connection keeps a pointer to this object, so it must outlive the searches. It is
    // declared before their futures, which are therefore destroyed, and their threads awaited,
    // first.
    HeldSnippet held;
    {
        auto commands = state().db.lock();
        fts5_api* api = store::db::fts5_api_of(commands->handle());
        ASSERT_NE(api, nullptr);
        // Takes the place of the snippet function on this connection alone. The lock ends with the
        // block, as the searches need the same connection.
        ASSERT_EQ(api->xCreateFunction(api, "snippet", &held, &HeldSnippet::call, nullptr), SQLITE_OK);
    }
    const auto search = [this](const char* text, std::int64_t limit) {
        return std::async(std::launch::async,
                          [this, text, limit] { return search_messages(state(), std::nullopt, text, limit, "main"); });
    };
    auto older = search("bulk", 1000);
    // Without this wait the newer search could replace the older one before its statement runs,
    // which is the case of the test above.
    held.entered.get_future().wait();
    auto newer = search("report", 10);
    // EXPECT and not ASSERT: returning here would skip the release below, and the destructor of
    // the older future would wait forever for the blocked thread.
    EXPECT_TRUE(tw::test::eventually([&] { return state().searches.held("main") == 2; }));
    held.release.set_value();

    EXPECT_EQ(tw::test::error_of([&] { older.get(); }), kSearchReplacedText);
    EXPECT_LT(held.calls.load(), 1000) << "stopped before reading all its hits";
    const auto done = newer.get();
    EXPECT_EQ(done.total, 2);
    ASSERT_EQ(done.rows.size(), 2u);
    EXPECT_EQ(done.rows[0].id, third);

    // The write uses the connection whose statement was just stopped. A stop request that lingered
    // would cut it short, and the count would fall below 2000.
    auto commands = state().db.lock();
    store::db::execute(*commands,
                       "INSERT INTO msg_fts(rowid, subject) WITH RECURSIVE n(i) AS (SELECT 2001 UNION ALL SELECT i + 1 "
                       "FROM n WHERE i < 4000) SELECT i, 'later ' || i FROM n",
                       {}, store::db::Caching::once);
    EXPECT_EQ(store::db::query_one(*commands, "SELECT count(*) FROM msg_fts WHERE msg_fts MATCH 'later'", {},
                                   store::db::read_integer, store::db::Caching::once),
              2000);
}

TEST_F(Reading, AMessageIsShownWithoutBeingMarkedRead) {
    const auto detail = get_message(state(), std::nullopt, first);
    EXPECT_EQ(detail.subject, "Quarterly report");
    ASSERT_EQ(detail.from.size(), 1u);
    EXPECT_EQ(detail.from[0], (records::Address{"Ann", "ann@example.org"}));
    EXPECT_EQ(detail.folder_role, "inbox");
    EXPECT_NE(detail.html.find("the report is attached"), std::string::npos);
    EXPECT_FALSE(detail.seen);
    // The count is read again through the list, so a change made in the database would show up,
    // not just one in the returned detail.
    EXPECT_EQ(list_messages(state(), std::nullopt, inbox_view(), 0, 10).unread, 1);
}

TEST_F(Reading, GoneOrUnreadableMessagesSaySo) {
    store::db::execute(db(), "DELETE FROM messages WHERE id = ?1", {second});
    EXPECT_EQ(tw::test::error_of([&] { get_message(state(), std::nullopt, second); }),
              "That message is no longer available");
    // The row of the first message stays while its file goes, which is told apart from a deleted
    // row by another text.
    std::filesystem::remove_all(data_dir() / "mail");
    EXPECT_EQ(tw::test::error_of([&] { get_message(state(), std::nullopt, first); }),
              "That message is missing from this computer");
}

TEST_F(Reading, SuggestionsNeedTwoCharacters) {
    // Blanks around the text do not count: " a " is one character and finds nothing, although
    // Ann's address contains it, while " be " is two and finds Bea.
    EXPECT_TRUE(suggest_contacts(state(), std::nullopt, " a ").empty());
    const auto found = suggest_contacts(state(), std::nullopt, " be ");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].addr, "bea@example.org");
}

}  // namespace
}  // namespace tw::service
