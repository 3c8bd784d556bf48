// The message list of a view: its condition and order, pages, counts and
// positions, on a real encrypted database with two accounts.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db_test_support.h"
#include "store/db/list_views.h"

namespace tw::store::db {
namespace {

using records::View;

// Fields not set here keep the defaults of `View`; the helpers below add the one field that their
// kind needs.
View view_of(std::optional<std::int64_t> account, const std::string& kind) {
    View view;
    view.account_id = account;
    view.kind = kind;
    return view;
}
View role_view(std::optional<std::int64_t> account, const std::string& role) {
    View view = view_of(account, "role");
    view.role = role;
    return view;
}
View folder_view(std::optional<std::int64_t> account, std::optional<std::int64_t> folder) {
    View view = view_of(account, "folder");
    view.folder_id = folder;
    return view;
}
// Works on its own copy of the view. An empty `sort` or `desc` is passed on as such, to test which
// order is used when none is chosen.
View sorted(View view, std::optional<std::string> sort, std::optional<bool> desc) {
    view.sort = std::move(sort);
    view.desc = desc;
    return view;
}

// Compares the SQL text itself, so a change of a column, a collation or a tie-break shows here
// even where the rows of the other tests would come out the same.
TEST(ViewOrder, EachSortAndDirection) {
    struct Case {
        std::optional<std::string> sort;
        std::optional<bool> desc;
        std::string expected;
    };
    // Without a direction the order is descending. For dates the id follows the direction; the
    // other columns always break ties by newest date and then highest id. An unknown column such
    // as "colour" falls back to the date but keeps the direction asked for.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, "m.date DESC, m.id DESC"},
        {"date", false, "m.date ASC, m.id ASC"},
        {"date", true, "m.date DESC, m.id DESC"},
        {"from", false, "m.from_name COLLATE NOCASE ASC, m.date DESC, m.id DESC"},
        {"to", std::nullopt, "m.to_text COLLATE NOCASE DESC, m.date DESC, m.id DESC"},
        {"subject", true, "m.subject COLLATE NOCASE DESC, m.date DESC, m.id DESC"},
        {"size", false, "m.size ASC, m.date DESC, m.id DESC"},
        {"colour", false, "m.date ASC, m.id ASC"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(view_order_sql(sorted(view_of(std::nullopt, "role"), c.sort, c.desc)), c.expected)
            << c.sort.value_or("-");
}

// Both accounts have an inbox, so a view that ignores its account or scope returns rows of the
// other one. Ids grow from m1 to m8 in the order of insertion, which the tie-breaks rely on.
class ListViews : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        a = add_account("a@example.test");
        b = add_account("b@example.test");
        a_inbox = add_folder(a, "INBOX", "inbox");
        a_trash = add_folder(a, "Trash", "trash");
        a_work = add_folder(a, "Work");
        b_inbox = add_folder(b, "INBOX", "inbox");
        b_junk = add_folder(b, "Junk", "junk");
        // id: folder, name, subject, to, date, seen, flagged
        m1 = message(a_inbox, "bert", "Zeta 50% off", "\"Quinn\" <q@x>", 100, true, false);
        // m2 and m3 share their date and, apart from case, their sender name. Their order in most
        // sorts therefore rests on the id.
        m2 = message(a_inbox, "Anna", "alpha_beta", "'Pat' <p@x>", 300, false, true);
        m3 = message(a_inbox, "anna", "Émile écrit", " Émile <e@x>", 300, false, false);
        // The empty name makes the address "zed@x" stand in when a sender is searched for, while
        // sorting by sender still uses the empty name and puts this message first.
        m4 = message(a_inbox, "", "Ölfass", "o@x", 200, true, false);
        // Flagged, like m8 in the junk folder, to show that the starred view leaves out both
        // folders.
        m5 = message(a_trash, "trash", "gone", "t@x", 400, false, true);
        m6 = message(a_work, "worker", "plan", "w@x", 250, false, true);
        m7 = message(b_inbox, "bea", "hello", "h@x", 500, false, true);
        m8 = message(b_junk, "spam", "buy", "s@x", 600, false, true);
    }

    std::int64_t message(std::int64_t folder, const std::string& name, const std::string& subject,
                         const std::string& to, std::int64_t date, bool seen, bool flagged) {
        // Every folder not named here counts as one of account `a`. A further folder of `b` has to
        // be added to this condition, or its messages get the wrong account.
        const std::int64_t account = folder == b_inbox || folder == b_junk ? b : a;
        const std::int64_t id = add_message({.account_id = account,
                                             .folder_id = folder,
                                             .subject = subject,
                                             .from_name = name,
                                             .from_addr = name.empty() ? "zed@x" : name + "@x",
                                             .to_text = to,
                                             .date = date,
                                             .seen = seen});
        // The size is ten times the date, so date 300 gives 3000, and messages with equal dates
        // also tie when sorted by size.
        execute(db(), "UPDATE messages SET flagged = ?1, size = ?2 WHERE id = ?3", {flagged, date * 10, id});
        return id;
    }

    // The default limit of 100 is far above the eight messages of the fixture, so a call without
    // paging returns the whole view.
    std::vector<std::int64_t> page_ids(const AccountScope& scope, const View& view, std::int64_t offset = 0,
                                       std::int64_t limit = 100) {
        std::vector<std::int64_t> ids;
        for (const auto& row : list_view_page(db(), scope, view, offset, limit)) ids.push_back(row.id);
        return ids;
    }

    std::int64_t a = 0, b = 0, a_inbox = 0, a_trash = 0, a_work = 0, b_inbox = 0, b_junk = 0;
    std::int64_t m1 = 0, m2 = 0, m3 = 0, m4 = 0, m5 = 0, m6 = 0, m7 = 0, m8 = 0;
};

// An empty result means that the view has no folder to read, which is different from a condition
// that matches no rows.
TEST_F(ListViews, FilterNamesTheViewsFolders) {
    struct Case {
        AccountScope scope;
        View view;
        std::optional<std::string> expected;
    };
    // One folder gives "=", several give a list. An empty scope allows no account, whereas no
    // scope allows all of them. A folder has to belong to the view's account and to the scope:
    // `a_work` asked for under `b` gives nothing. A role view without a role finds the folder that
    // has none, Work. The unary plus before folder_id keeps SQLite from using an index for that
    // term, which leaves the flagged condition to drive the search.
    const std::vector<Case> cases = {
        {std::nullopt, folder_view(a, a_work), "m.folder_id = " + std::to_string(a_work)},
        {std::nullopt, role_view(std::nullopt, "inbox"),
         "m.folder_id IN (" + std::to_string(a_inbox) + "," + std::to_string(b_inbox) + ")"},
        {std::vector<std::int64_t>{b}, role_view(std::nullopt, "inbox"), "m.folder_id = " + std::to_string(b_inbox)},
        {std::nullopt, view_of(a, "starred"),
         "m.flagged = 1 AND +m.folder_id IN (" + std::to_string(a_inbox) + "," + std::to_string(a_work) + ")"},
        {std::nullopt, folder_view(a, std::nullopt), std::nullopt},
        {std::nullopt, folder_view(b, a_work), std::nullopt},
        {std::vector<std::int64_t>{b}, folder_view(std::nullopt, a_work), std::nullopt},
        {std::vector<std::int64_t>{}, role_view(std::nullopt, "inbox"), std::nullopt},
        {std::nullopt, role_view(a, "sent"), std::nullopt},
        {std::nullopt, view_of(a, "role"), "m.folder_id = " + std::to_string(a_work)},
    };
    for (std::size_t n = 0; n < cases.size(); ++n)
        EXPECT_EQ(view_filter_sql(db(), cases[n].scope, cases[n].view), cases[n].expected) << "case " << n;
}

TEST_F(ListViews, PagesAndCountsOfEachView) {
    struct Case {
        AccountScope scope;
        View view;
        std::vector<std::int64_t> ids;
        ViewCounts counts;
    };
    // The counts are all messages, then the unseen ones: a's inbox has four, of which m2 and m3
    // are unseen, and m7 makes that five and three for both accounts. m3 comes before m2 because
    // equal dates put the higher id first. The trash folder shows m5 when opened itself, although
    // the starred view omits it.
    const std::vector<Case> cases = {
        {std::nullopt, role_view(a, "inbox"), {m3, m2, m4, m1}, {4, 2}},
        {std::nullopt, role_view(std::nullopt, "inbox"), {m7, m3, m2, m4, m1}, {5, 3}},
        {std::vector<std::int64_t>{a}, role_view(std::nullopt, "inbox"), {m3, m2, m4, m1}, {4, 2}},
        {std::nullopt, view_of(std::nullopt, "starred"), {m7, m2, m6}, {3, 3}},
        {std::nullopt, folder_view(std::nullopt, a_trash), {m5}, {1, 1}},
        {std::nullopt, folder_view(a, std::nullopt), {}, {0, 0}},
        {std::vector<std::int64_t>{b}, folder_view(std::nullopt, a_work), {}, {0, 0}},
        {std::nullopt, role_view(a, "no such role"), {}, {0, 0}},
    };
    for (std::size_t n = 0; n < cases.size(); ++n) {
        EXPECT_EQ(page_ids(cases[n].scope, cases[n].view), cases[n].ids) << "case " << n;
        EXPECT_EQ(view_counts(db(), cases[n].scope, cases[n].view), cases[n].counts) << "case " << n;
    }
}

// The counts of a view asked for again follow every change: one made on the
// same connection, inside its open transaction and undone by a rollback,
// and one committed by another connection (as the sync workers write).
TEST_F(ListViews, CountsAskedAgainFollowEveryChange) {
    const View inbox = role_view(a, "inbox");
    const auto counts = [&] { return view_counts(db(), std::nullopt, inbox); };
    // Asked twice with no change in between, so that an answer kept from the first time would
    // already be in use when the updates start.
    ASSERT_EQ(counts(), (ViewCounts{4, 2}));
    ASSERT_EQ(counts(), (ViewCounts{4, 2}));

    execute(db(), "UPDATE messages SET seen = 1 WHERE id = ?1", {m2});
    EXPECT_EQ(counts(), (ViewCounts{4, 1})) << "marked seen on this connection";

    execute(db(), "BEGIN", {});
    // m3 is the last unseen message, so the count falls to 0 here and has to return to 1 after the
    // rollback. An answer remembered inside the transaction must not outlive it.
    execute(db(), "UPDATE messages SET seen = 1 WHERE id = ?1", {m3});
    EXPECT_EQ(counts(), (ViewCounts{4, 0})) << "inside this connection's open transaction";
    execute(db(), "ROLLBACK", {});
    EXPECT_EQ(counts(), (ViewCounts{4, 1})) << "after its rollback";

    {
        Connection other = open_database(db_path(), worker_cache_kib);
        // m6 is unseen, so the inbox goes from 4 and 1 to 5 and 2. The block ends before the
        // counts are asked for, which closes the other connection first.
        execute(other, "UPDATE messages SET folder_id = ?1 WHERE id = ?2", {a_inbox, m6});
    }
    EXPECT_EQ(counts(), (ViewCounts{5, 2})) << "a message moved in by another connection";
    // m6 was the only message in Work, so the folder it left must now count as empty.
    EXPECT_EQ(view_counts(db(), std::nullopt, folder_view(a, a_work)), (ViewCounts{0, 0}));
}

// NOCASE folds ASCII letters only and otherwise compares bytes, so Émile and Ölfass sort after
// Zeta. By sender, m3 precedes m2 in both directions, because the tie-break does not turn with the
// column. By size ascending, m3 also precedes m2, but by date ascending the id turns too and m2
// comes first.
TEST_F(ListViews, SortOrdersWithTheirTieBreaks) {
    struct Case {
        std::optional<std::string> sort;
        std::optional<bool> desc;
        std::vector<std::int64_t> ids;
    };
    // m2 and m3 share date 300; "Anna" and "anna" tie without regard to case.
    const std::vector<Case> cases = {
        {"date", false, {m1, m4, m2, m3}},
        {"date", std::nullopt, {m3, m2, m4, m1}},
        {"from", false, {m4, m3, m2, m1}},
        {"from", true, {m1, m3, m2, m4}},
        {"subject", false, {m2, m1, m3, m4}},
        {"size", false, {m1, m4, m3, m2}},
        {"to", false, {m3, m1, m2, m4}},  // blank, double quote, single quote, letter
    };
    for (const auto& c : cases)
        EXPECT_EQ(page_ids(std::nullopt, sorted(role_view(a, "inbox"), c.sort, c.desc)), c.ids)
            << c.sort.value_or("-") << " " << c.desc.value_or(true);
}

TEST_F(ListViews, PageRowsCarryTheirFolderAndNoSnippet) {
    // The ascending order is m1, m4, m2, m3; skipping one row and taking two leaves m4 and m2.
    const auto rows = list_view_page(db(), std::nullopt, sorted(role_view(a, "inbox"), "date", false), 1, 2);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, m4);
    EXPECT_EQ(rows[1].id, m2);
    EXPECT_EQ(rows[1].folder_name, "INBOX");
    EXPECT_EQ(rows[1].folder_role, "inbox");
    EXPECT_EQ(rows[1].from_name, "Anna");
    EXPECT_TRUE(rows[1].flagged);
    EXPECT_FALSE(rows[1].seen);
    // The fixture's ten times the date: 300 gives 3000.
    EXPECT_EQ(rows[1].size, 3000);
    EXPECT_EQ(rows[1].snippet, std::nullopt);
}

// A position is the zero-based index in the view's order together with the id found there. With
// several matches the first in that order wins: "ANN" fits Anna at 0 and anna at 2, and the answer
// is m2. The search ignores case for accented letters as well, unlike the sort. An empty prefix, a
// missing field or the field "date" finds nothing.
TEST_F(ListViews, PositionOfAMessageOrOfATypedPrefix) {
    struct Case {
        std::optional<std::int64_t> id;
        std::optional<std::string> field;
        std::optional<std::string> prefix;
        std::optional<ViewPosition> expected;
    };
    // The view's order by subject ascending: alpha_beta, Zeta 50% off, Émile écrit, Ölfass.
    const std::vector<Case> cases = {
        {m4, std::nullopt, std::nullopt, ViewPosition{3, m4}},
        {m4, "subject", "alpha", ViewPosition{3, m4}},  // a given id wins
        {m7, std::nullopt, std::nullopt, std::nullopt},  // outside the view
        {std::nullopt, "subject", "ALPHA", ViewPosition{0, m2}},
        {std::nullopt, "subject", "alpha_", ViewPosition{0, m2}},
        {std::nullopt, "subject", "alphax", std::nullopt},
        {std::nullopt, "subject", "alpha%beta", std::nullopt},  // % is literal
        {std::nullopt, "subject", "zeta 50%", ViewPosition{1, m1}},
        {std::nullopt, "subject", "zeta 5_%", std::nullopt},
        {std::nullopt, "subject", "émile", ViewPosition{2, m3}},
        {std::nullopt, "subject", "ÉMILE É", ViewPosition{2, m3}},
        {std::nullopt, "subject", "öl", ViewPosition{3, m4}},
        {std::nullopt, "from", "ANN", ViewPosition{0, m2}},
        {std::nullopt, "from", "zed", ViewPosition{3, m4}},  // no name: the address
        {std::nullopt, "to", "pat", ViewPosition{0, m2}},      // leading quotes skipped
        {std::nullopt, "to", "émile", ViewPosition{2, m3}},   // leading blank skipped
        {std::nullopt, "subject", "", std::nullopt},
        {std::nullopt, "date", "1", std::nullopt},
        {std::nullopt, std::nullopt, "a", std::nullopt},
    };
    // All cases use this one order, by subject, also when the prefix is looked up in the sender or
    // the recipient. The searched field does not have to be the sorted one.
    const View view = sorted(role_view(a, "inbox"), "subject", false);
    for (std::size_t n = 0; n < cases.size(); ++n)
        EXPECT_EQ(find_view_position(db(), std::nullopt, view, cases[n].id, cases[n].field, cases[n].prefix),
                  cases[n].expected)
            << "case " << n;
}

// A prefix is no pattern: its length is bounded by nothing but the values'.
TEST_F(ListViews, LongPrefixesAndPatternCharactersMatchAsTyped) {
    // 60,000 letters exceed SQLite's default limit of 50,000 bytes for a LIKE or GLOB pattern, so
    // a search built on either would fail here. The tail adds characters that have a meaning in
    // patterns.
    const std::string long_subject = std::string(60'000, 'w') + "\\[x]*?";
    execute(db(), "UPDATE messages SET subject = ?1 WHERE id = ?2", {long_subject, m6});
    // C++ turns the double backslash into one, and SQL strings give it no special meaning, so the
    // stored subject has three characters. It sorts before alpha_beta because a backslash has a
    // lower code than "l".
    execute(db(), "UPDATE messages SET subject = 'a\\b' WHERE id = ?1", {m1});
    const View view = sorted(folder_view(a, a_work), "subject", false);
    const View inbox = sorted(role_view(a, "inbox"), "subject", false);
    struct Case {
        const View* view;
        std::string prefix;
        std::optional<ViewPosition> expected;
    };
    // 60,001 letters fail because the subject has a backslash at that place. "a_" would match the
    // three-character subject if the underscore stood for any character; taken literally it
    // matches nothing.
    const Case cases[] = {
        {&view, std::string(60'000, 'W'), ViewPosition{0, m6}},
        {&view, long_subject, ViewPosition{0, m6}},
        {&view, long_subject + "!", std::nullopt},
        {&view, std::string(60'001, 'w'), std::nullopt},
        {&view, std::string(100'000, '%'), std::nullopt},
        {&inbox, "a\\", ViewPosition{0, m1}},  // before alpha_beta
        {&inbox, "a\\%", std::nullopt},
        {&inbox, "a_", std::nullopt},
    };
    // Prints the first 20 bytes and the length, since a whole prefix can be 100,000 bytes long.
    for (const Case& c : cases)
        EXPECT_EQ(find_view_position(db(), std::nullopt, *c.view, std::nullopt, "subject", c.prefix), c.expected)
            << c.prefix.substr(0, 20) << " (" << c.prefix.size() << " bytes)";
}

TEST_F(ListViews, DatePositionsCountWhatComesFirstWithTiesById) {
    // Equal dates put the higher id first, or last in the ascending order.
    execute(db(), "UPDATE messages SET date = 500", {});
    // The listed page serves as the reference: the row at index n must get position n. With all
    // dates equal, the descending view runs m4, m3, m2, m1, so m4 is at 0 and m1 at 3; ascending,
    // m1 is at 0.
    for (const bool desc : {true, false}) {
        View view = sorted(role_view(a, "inbox"), "date", desc);
        const auto page = list_view_page(db(), std::nullopt, view, 0, 100);
        for (std::size_t n = 0; n < page.size(); ++n)
            EXPECT_EQ(find_view_position(db(), std::nullopt, view, page[n].id, std::nullopt, std::nullopt),
                      (ViewPosition{static_cast<std::int64_t>(n), page[n].id}))
                << "desc " << desc << ", row " << n;
        // m7 now has the same date as the rest but lies in b's inbox, so the date alone must not
        // give it a position.
        EXPECT_EQ(find_view_position(db(), std::nullopt, view, m7, std::nullopt, std::nullopt), std::nullopt);
    }
}

TEST_F(ListViews, EmptyViewHasNoPosition) {
    // m1 exists, so the empty answer comes from the view and not from an unknown id. This view
    // names no folder; the one below asks for account `a` in a scope that allows just `b`.
    EXPECT_EQ(find_view_position(db(), std::nullopt, folder_view(a, std::nullopt), m1, std::nullopt, std::nullopt),
              std::nullopt);
    EXPECT_EQ(find_view_position(db(), std::vector<std::int64_t>{b}, role_view(a, "inbox"), m1, std::nullopt,
                                 std::nullopt),
              std::nullopt);
}

}  // namespace
}  // namespace tw::store::db
