// Full-text search over a real encrypted database with the real search
// table: order, snippets, totals, account scope and hostile input.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db_test_support.h"
#include "store/db/message_rows.h"
#include "store/search/full_text_search.h"
#include "store/search/match_query.h"
#include "store/search/one_letter_prefixes.h"

namespace tw::store::search {
namespace {

using db::AccountScope;

class Search : public test::DbTest {
protected:
    void SetUp() override {
        test::DbTest::SetUp();
        a = add_account("a@example.test");
        b = add_account("b@example.test");
        inbox_a = add_folder(a, "INBOX", "inbox");
        inbox_b = add_folder(b, "INBOX", "inbox");
    }

    std::int64_t add(std::int64_t account, std::int64_t folder, const std::string& subject, std::int64_t date,
                     const std::string& from = "someone@example.test", const std::string& body = "") {
        const std::int64_t next_id = count("SELECT coalesce(max(id), 0) + 1 FROM messages");
        return add_message({.account_id = account,
                            .folder_id = folder,
                            .subject = subject,
                            .from_addr = from,
                            .body = body,
                            .date = date,
                            .fts_id = db::preferred_fts_id(date, next_id)});
    }

    std::vector<std::int64_t> ids_of(const records::SearchPage& page) {
        std::vector<std::int64_t> ids;
        for (const auto& row : page.rows) ids.push_back(row.id);
        return ids;
    }

    std::int64_t a = 0, b = 0, inbox_a = 0, inbox_b = 0;
};

TEST_F(Search, HitsComeNewestFirstWithRowsAndMarkedSnippets) {
    const auto old = add(a, inbox_a, "Invoice for March", 1000);
    const auto newest = add(b, inbox_b, "Quarterly invoice report", 3000);
    const auto middle = add(a, inbox_a, "Re: invoices", 2000);
    add(a, inbox_a, "Unrelated", 4000);

    const auto page = full_text_search(db(), std::nullopt, "inv", 50);
    EXPECT_EQ(ids_of(page), (std::vector<std::int64_t>{newest, middle, old}));
    EXPECT_EQ(page.total, 3);
    ASSERT_EQ(page.rows.size(), 3u);
    EXPECT_EQ(page.rows[0].snippet, "Quarterly \x01invoice\x02 report");
    EXPECT_EQ(page.rows[0].folder_name, "INBOX");
    EXPECT_EQ(page.rows[0].folder_role, "inbox");
    EXPECT_EQ(page.rows[0].account_id, b);
    EXPECT_EQ(page.rows[0].date, 3000);

    // A prefix longer than the index keeps ready is read in one pass: the
    // same page, and again when the statement is used a second time.
    for (const std::int64_t limit : {50, 2, 2}) {
        const auto longer = full_text_search(db(), std::nullopt, "invoi", limit);
        EXPECT_EQ(longer.rows, std::vector(page.rows.begin(), page.rows.begin() + std::min<std::int64_t>(limit, 3)))
            << limit;
        EXPECT_EQ(longer.total, 3) << limit;
    }
}

TEST_F(Search, LongPassagesAreCutWithAnEllipsis) {
    std::string body;
    for (int i = 0; i < 40; ++i) body += "filler" + std::to_string(i) + " ";
    body += "needle";
    for (int i = 0; i < 40; ++i) body += " tail" + std::to_string(i);
    add(a, inbox_a, "x", 10, "x@example.test", body);
    const auto page = full_text_search(db(), std::nullopt, "needle", 10);
    ASSERT_EQ(page.rows.size(), 1u);
    const std::string snippet = *page.rows[0].snippet;
    EXPECT_NE(snippet.find("\x01needle\x02"), std::string::npos) << snippet;
    EXPECT_EQ(snippet.rfind("…", 0), 0u) << snippet;
    EXPECT_NE(snippet.find("…", 3), std::string::npos) << snippet;
}

TEST_F(Search, TotalCountsEveryMatchOnlyWhenTheLimitIsReached) {
    for (int i = 0; i < 120; ++i) add(a, inbox_a, "weekly status " + std::to_string(i), 1000 + i);
    for (int i = 0; i < 3; ++i) add(a, inbox_a, "rare word", 5000 + i);

    struct Case {
        std::string typed;
        std::int64_t limit;
        std::size_t rows;
        std::int64_t total;
    };
    const std::vector<Case> cases = {
        {"weekly", 50, 50, 120},
        {"week", 50, 50, 120},
        {"rare", 50, 3, 3},
        {"weekly", 120, 120, 120},
        {"status rare", 50, 0, 0},
        {"nothing-like-this", 50, 0, 0},
    };
    for (const Case& c : cases) {
        const auto page = full_text_search(db(), std::nullopt, c.typed, c.limit);
        EXPECT_EQ(page.rows.size(), c.rows) << c.typed;
        EXPECT_EQ(page.total, c.total) << c.typed;
    }
    const auto newest = full_text_search(db(), std::nullopt, "weekly", 50);
    EXPECT_EQ(newest.rows.front().date, 1119);
    EXPECT_EQ(newest.rows.back().date, 1070);
}

TEST_F(Search, ScopeLimitsHitsAndTotals) {
    for (int i = 0; i < 5; ++i) add(a, inbox_a, "shared topic", 100 + i);
    for (int i = 0; i < 2; ++i) add(b, inbox_b, "shared topic", 200 + i);
    struct Case {
        std::string typed;
        AccountScope scope;
        std::int64_t limit;
        std::size_t rows;
        std::int64_t total;
    };
    // A longer prefix and a shorter one, which the index reads in other ways.
    const std::vector<Case> cases = {
        {"shared", std::nullopt, 50, 7, 7},
        {"shared", std::vector<std::int64_t>{b}, 50, 2, 2},
        {"shared", std::vector<std::int64_t>{a}, 3, 3, 5},
        {"sha", std::vector<std::int64_t>{a}, 3, 3, 5},
        {"shared", std::vector<std::int64_t>{a, b}, 50, 7, 7},
        {"shared", std::vector<std::int64_t>{}, 50, 0, 0},
        {"sha", std::vector<std::int64_t>{b}, 1, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const auto page = full_text_search(db(), c.scope, c.typed, c.limit);
        EXPECT_EQ(page.rows.size(), c.rows);
        EXPECT_EQ(page.total, c.total);
        for (const auto& row : page.rows) {
            if (c.scope) {
                EXPECT_NE(std::find(c.scope->begin(), c.scope->end(), row.account_id), c.scope->end());
            }
        }
    }
}

TEST_F(Search, FieldPrefixesPhrasesAndDiacriticsMatchAsTyped) {
    const auto billing = add(a, inbox_a, "Your status report", 10, "billing@shop.test");
    const auto mention = add(a, inbox_a, "billing question", 20, "ann@example.test");
    const auto cafe = add(a, inbox_a, "Meet at the café", 30);
    const auto reversed = add(a, inbox_a, "report status", 40);
    struct Case {
        std::string typed;
        std::vector<std::int64_t> ids;
    };
    const std::vector<Case> cases = {
        {"billing", {mention, billing}},
        {"from:billing", {billing}},
        {"subject:billing", {mention}},
        {"subject:\"status report\"", {billing}},
        {"\"status report\"", {billing}},
        {"status report", {reversed, billing}},
        {"cafe", {cafe}},
        {"CAFÉ", {cafe}},
    };
    for (const Case& c : cases) EXPECT_EQ(ids_of(full_text_search(db(), std::nullopt, c.typed, 50)), c.ids) << c.typed;
}

TEST_F(Search, HitWithoutItsMessageIsLeftOutButCounted) {
    const auto kept = add(a, inbox_a, "orphan test", 10);
    const auto gone = add(a, inbox_a, "orphan test", 20);
    db::execute(db(), "DELETE FROM messages WHERE id = ?1", {gone});
    const auto page = full_text_search(db(), std::nullopt, "orphan", 2);
    EXPECT_EQ(ids_of(page), std::vector<std::int64_t>{kept});
    EXPECT_EQ(page.total, 2);
}

TEST_F(Search, TextWithoutWordsAnswersAtOnceWithoutTheDatabase) {
    db::execute(db(), "DROP TABLE msg_fts", {}, db::Caching::once);
    for (const std::string typed : {"", "   ", "\"\" \"", "subject:\"  \""}) {
        const auto page = full_text_search(db(), std::nullopt, typed, 50);
        EXPECT_TRUE(page.rows.empty());
        EXPECT_EQ(page.total, 0);
        EXPECT_EQ(page.micros, 0u);
    }
    EXPECT_THROW(full_text_search(db(), std::nullopt, "word", 50), Error);
}

TEST_F(Search, HostileTextNeverBreaksTheQuery) {
    add(a, inbox_a, "plain words here", 10);
    for (const std::string typed :
         {"a OR b", "NEAR(a b)", "-x ^y *", "\"unclosed", "col:umn", "subject:", "subject:\"\"", "' OR 1=1 --",
          "x\" AND \"y", "{subject body}:x", "\\", "))((", "\xff\xfe"}) {
        EXPECT_NO_THROW(full_text_search(db(), std::nullopt, typed, 50)) << typed;
        EXPECT_NO_THROW(full_text_search(db(), std::vector<std::int64_t>{a}, typed, 50)) << typed;
    }
    EXPECT_EQ(full_text_search(db(), std::nullopt, "words here", 50).total, 1);
}

// Operators, quotes and SQL in the typed text are words or nothing: each
// hostile text finds exactly the messages its words find.
TEST_F(Search, HostileTextMatchesWhatItsWordsMatch) {
    const auto near = add(a, inbox_a, "near the harbour", 10);
    const auto a_or_b = add(a, inbox_a, "a or b", 20);
    const auto a_b = add(a, inbox_a, "a b", 30);
    const auto a_alone = add(a, inbox_a, "a alone", 40);
    const auto sql = add(a, inbox_a, "1 = 1 or not", 50);
    const auto stars = add(b, inbox_b, "stars with quotes", 60);
    struct Case {
        std::string typed;
        std::string words;  // the same search without its operators and marks
        std::vector<std::int64_t> ids;
    };
    const std::vector<Case> cases = {
        {"' OR 1=1 --", "or \"1 1\"", {sql}},
        {"a OR b", "a or b", {a_or_b}},
        {"NEAR(", "near", {near}},
        {"NEAR(a b)", "near a b", {}},
        {"a*", "a", {a_alone, a_b, a_or_b}},
        {"stars *", "stars", {stars}},
        {"*", "", {}},
        {"\"", "", {}},
        {"\"a\" OR \"b\"", "a or b", {a_or_b}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const auto page = full_text_search(db(), std::nullopt, c.typed, 50);
        EXPECT_EQ(ids_of(page), c.ids);
        EXPECT_EQ(page.total, static_cast<std::int64_t>(c.ids.size()));
        EXPECT_EQ(ids_of(full_text_search(db(), std::nullopt, c.words, 50)), c.ids) << c.words;
        std::vector<std::int64_t> in_a = c.ids;
        std::erase(in_a, stars);
        EXPECT_EQ(ids_of(full_text_search(db(), std::vector<std::int64_t>{a}, c.typed, 50)), in_a);
    }
}

// A word typed as one character finds every message with a word that
// starts with it, as any other prefix does: the word alone, words going on
// with a letter, a digit or a character beyond ASCII, after accents are
// dropped, in a field or as the end of a phrase. Its hits, total and
// snippets are those of the one-character prefix asked of the index as it is.
// Words cut and folded as the index cuts them: only a prefix whose last
// word is longer than the prefixes kept ready has the index merge lists.
TEST_F(Search, TheIndexQueryTellsWhenTheIndexMergesWordLists) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"pordu", true},          {"pord", false},           {"Überall", true},  {"Über", false},
        {"x.tabs", false},        {"x.table", true},         {"weekly st", true}, {"st we", false},
        {"from:maria", true},     {"from:maria.o", false},   {"subject:rep", false}, {"\"exactly this\"", false},
        {"t", false},             {"report.", true},          {"日本語テキスト", true},
    };
    for (const auto& [typed, merges] : cases)
        EXPECT_EQ(index_query(db(), match_terms(typed)).merges_word_lists, merges) << typed;
}

TEST_F(Search, OneCharacterFindsEveryWordStartingWithIt) {
    const std::string from = "ann@mail.invalid";
    const auto alone = add(a, inbox_a, "plan t for later", 10, from);
    const auto letter = add(a, inbox_a, "Tea break", 20, from);
    const auto digit = add(a, inbox_a, "room t9 booked", 30, "t9@mail.invalid");
    const auto beyond_ascii = add(a, inbox_a, "Tøsti stays", 40, from);
    const auto accented = add(a, inbox_a, "Über alles", 50, from);
    const auto dotted = add(a, inbox_a, "see x.tab now", 60, from);
    const auto inside = add(a, inbox_a, "stop it", 70, from);
    const auto sender = add(a, inbox_a, "nothing here", 80, "tom@mail.invalid");
    std::string body = "Too many tea tea tea tea tea tea tea tea tea tea tea tea tea tea.";
    for (int i = 0; i < 20; ++i) body += " word" + std::to_string(i);
    body += " Then take two trains.";
    const auto passage = add(b, inbox_b, "letters", 90, from, body);
    const std::vector<std::int64_t> every_t = {passage, sender, dotted, beyond_ascii, digit, letter, alone};
    struct Case {
        std::string typed;
        std::vector<std::int64_t> ids;
    };
    const std::vector<Case> cases = {
        {"t", every_t},
        {"T", every_t},
        {"t t", every_t},
        {"u", {accented}},
        {"Ü", {accented}},
        {"ø", {}},
        {"s", {inside, dotted, beyond_ascii}},
        {"subject:t", {dotted, beyond_ascii, digit, letter, alone}},
        {"from:t", {sender, digit}},
        {"x.t", {dotted}},
        {"\"t\"", {alone}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const auto page = full_text_search(db(), std::nullopt, c.typed, 50);
        EXPECT_EQ(ids_of(page), c.ids);
        EXPECT_EQ(full_text_search(db(), std::nullopt, c.typed, 2).total, static_cast<std::int64_t>(c.ids.size()));
        const auto as_it_is = db::query_list(
            db(),
            "SELECT rowid, snippet(msg_fts, -1, char(1), char(2), '…', 14) FROM msg_fts WHERE msg_fts MATCH ?1 "
            "ORDER BY rowid DESC",
            {build_match_query(c.typed)}, [](const db::Row& row) { return row.text(1); }, db::Caching::once);
        ASSERT_EQ(page.rows.size(), as_it_is.size());
        for (std::size_t at = 0; at < as_it_is.size(); ++at) EXPECT_EQ(page.rows[at].snippet, as_it_is[at]);
    }
    const auto first = full_text_search(db(), std::nullopt, "t", 1);
    ASSERT_EQ(first.rows.size(), 1u);
    EXPECT_EQ(first.rows[0].snippet->rfind("\x01Too\x02 many \x01tea\x02", 0), 0u)
        << "many repeats of one word outweigh a few words once each, as for one prefix: " << *first.rows[0].snippet;
}

TEST_F(Search, ManyHitsAreLoadedInChunks) {
    std::vector<std::int64_t> expected;
    for (int i = 0; i < 900; ++i) expected.push_back(add(a, inbox_a, "bulk", 10 + i));
    std::reverse(expected.begin(), expected.end());
    const auto page = full_text_search(db(), std::nullopt, "bulk", 1000);
    EXPECT_EQ(ids_of(page), expected);
    EXPECT_EQ(page.total, 900);
    EXPECT_GT(page.micros, 0u);
}

// A search that is told to stop gives up with the library's "interrupted"
// (nothing in part), wherever the telling finds it: before the first
// statement, inside a statement, or between them; afterwards the same
// connection searches as before, its old stop no longer asked.
TEST_F(Search, AStopEndsTheSearchWhereverItIsAndTheConnectionSearchesOn) {
    for (int i = 0; i < 400; ++i) add(a, inbox_a, "bulk " + std::to_string(i), 10 + i);
    struct Case {
        const char* what;
        int stop_at_ask;  // the first ask answered yes
    };
    for (const Case& c : {Case{"before any statement", 1}, Case{"at the next ask", 2}, Case{"well into it", 10}}) {
        SCOPED_TRACE(c.what);
        int asks = 0;
        const StopCheck stop = [&] { return ++asks >= c.stop_at_ask; };
        try {
            (void)full_text_search(db(), std::nullopt, "bulk", 300, stop);
            ADD_FAILURE() << "not stopped";
        } catch (const Error& error) {
            EXPECT_STREQ(error.message(), "interrupted");
        }
        EXPECT_EQ(asks, c.stop_at_ask) << "stopped at the first yes";
        const auto page = full_text_search(db(), std::nullopt, "bulk", 300);
        EXPECT_EQ(page.rows.size(), 300u);
        EXPECT_EQ(page.total, 400);
        EXPECT_EQ(asks, c.stop_at_ask) << "a finished search's stop is not asked again";
    }
    int asks = 0;
    const auto unstopped = full_text_search(db(), std::nullopt, "bulk", 300, [&] { return ++asks < 0; });
    EXPECT_EQ(unstopped.total, 400);
    EXPECT_GT(asks, 3) << "asked inside the statements, not only between them";
}

}  // namespace
}  // namespace tw::store::search
