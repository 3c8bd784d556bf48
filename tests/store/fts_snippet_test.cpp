// The search index's own snippet function against the library's snippet():
// the same answer for every hit of many queries over a seeded mailbox-like
// table (sentences, punctuation, accents, long and empty columns, words in
// several columns, text beyond ASCII inside and between words), for the passage lengths and columns a caller may ask;
// and over columns long enough to be read in several pieces, words beyond ASCII across the pieces' edges, and NULLs;
// and over long prose with rare words deep inside, whose tokens far from a matched word are only counted.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "store/db/fts_snippet.h"

namespace tw::store::db {
namespace {

class Memory {
public:
    Memory() {
        sqlite3_open(":memory:", &handle_);
        run("CREATE VIRTUAL TABLE msg_fts USING fts5(subject, sender, recipients, body, attachments, "
            "tokenize = 'unicode61 remove_diacritics 2', prefix = '2 3 4')");
    }
    ~Memory() { sqlite3_close(handle_); }
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;

    sqlite3* handle() const { return handle_; }

    void run(const std::string& sql) {
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    }

    void insert(std::int64_t rowid, const std::vector<std::string>& columns) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(handle_, "INSERT INTO msg_fts(rowid, subject, sender, recipients, body, attachments) "
                                    "VALUES(?1, ?2, ?3, ?4, ?5, ?6)", -1, &statement, nullptr);
        sqlite3_bind_int64(statement, 1, rowid);
        for (int at = 0; at < 5; ++at)
            sqlite3_bind_text(statement, at + 2, columns[static_cast<std::size_t>(at)].c_str(), -1, SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
        sqlite3_finalize(statement);
    }

    // Each hit's answer of both functions, side by side.
    std::vector<std::pair<std::string, std::string>> both(const std::string& match, int column, int tokens) {
        const std::string args = "(msg_fts, " + std::to_string(column) + ", char(1), char(2), '…', " +
                                 std::to_string(tokens) + ")";
        const std::string sql = "SELECT coalesce(snippet" + args + ", '<null>'), coalesce(quick_snippet" + args +
                                ", '<null>') FROM msg_fts WHERE msg_fts MATCH ?1 ORDER BY rowid DESC";
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(handle_, sql.c_str(), -1, &statement, nullptr), SQLITE_OK);
        sqlite3_bind_text(statement, 1, match.c_str(), -1, SQLITE_TRANSIENT);
        std::vector<std::pair<std::string, std::string>> rows;
        while (sqlite3_step(statement) == SQLITE_ROW)
            rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                              reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
        sqlite3_finalize(statement);
        return rows;
    }

private:
    sqlite3* handle_ = nullptr;
};

const std::vector<std::string> words = {
    "invoice", "meeting", "report", "the", "to", "and", "budget", "Zürich", "café", "naïve", "résumé",
    "schedule", "review", "project", "déjà", "vu", "status", "update", "q3", "2023", "ÉCOLE", "straße",
    "end…start", "nbsp\u00a0gap", "dash—word", "日本語テキスト", "x²", "ünïcode-end"};
const std::vector<std::string> breaks = {" ", " ", " ", ", ", ". ", ": ", ".\n\n", "? ", " - ", "\t", ":", "...  "};

std::string text_of(std::mt19937& random, std::size_t length) {
    std::string text;
    for (std::size_t at = 0; at < length; ++at) {
        text += words[random() % words.size()];
        text += breaks[random() % breaks.size()];
    }
    return text;
}

class QuickSnippet : public ::testing::Test {
protected:
    void SetUp() override {
        register_fts_snippet(memory.handle(), "quick_snippet");
        std::mt19937 random(20240611);
        for (std::int64_t row = 1; row <= 300; ++row) {
            const std::size_t body = row % 10 == 0 ? 2000 : row % 3 == 0 ? 0 : random() % 120;
            memory.insert(row, {text_of(random, random() % 8), text_of(random, 2), text_of(random, random() % 4),
                                text_of(random, body), row % 4 == 0 ? text_of(random, 30) : ""});
        }
    }
    Memory memory;
};

TEST_F(QuickSnippet, AnswersAsTheLibrarysSnippetForEveryHit) {
    const std::vector<std::string> queries = {
        "\"invoice\"", "\"inv\"*", "\"the\"", "\"the\" \"to\"", "\"the to and\"", "\"zurich\"", "\"cafe\"*",
        "subject : \"report\"", "body : \"budget\"*", "sender : \"meeting\" \"status\"", "\"q3\" OR \"2023\"",
        "\"ecole\"", "\"strasse\"", "\"deja vu\"", "\"st\"*", "attachments : \"review\"", "\"update\" \"schedule\"",
        "\"gap\"", "\"word\"", "\"start\" \"end\"", "\"日本語テキスト\"", "\"unicode\"*"};
    std::size_t compared = 0;
    for (const auto& query : queries)
        for (const int column : {-1, 0, 3})
            for (const int tokens : {14, 1, 5, 64}) {
                for (const auto& [library, ours] : memory.both(query, column, tokens)) {
                    ASSERT_EQ(ours, library) << query << " column " << column << " tokens " << tokens;
                    ++compared;
                }
            }
    EXPECT_GT(compared, 5000u);
}

// Columns of hundreds of kilobytes are read piece by piece; a word beyond
// ASCII thousands of bytes long crosses the pieces' edges; NULL columns have
// nothing to read.
class QuickSnippetLongColumns : public ::testing::Test {
protected:
    void SetUp() override {
        register_fts_snippet(memory.handle(), "quick_snippet");
        std::mt19937 random(20261214);
        std::string unbroken;
        while (unbroken.size() < 70'000) unbroken += "日本語テキストé";
        for (std::int64_t row = 1; row <= 12; ++row) {
            std::string body = text_of(random, row % 3 == 0 ? 40'000 : 9'000);
            if (row % 4 == 1) body = text_of(random, 3'000) + unbroken + " invoice " + body;
            memory.insert(row, {text_of(random, 3), text_of(random, 2), text_of(random, 2), body,
                                row % 2 == 0 ? text_of(random, 12'000) : ""});
        }
        memory.run("UPDATE msg_fts SET attachments = NULL, recipients = NULL WHERE rowid IN (3, 7)");
        memory.insert(13, {"", "", "", "", ""});
        memory.insert(14, {"status", "", "", "", ""});
        memory.run("UPDATE msg_fts SET body = NULL, sender = NULL WHERE rowid = 14");
    }
    Memory memory;
};

TEST_F(QuickSnippetLongColumns, AnswersAsTheLibrarysSnippetForEveryHit) {
    const std::vector<std::string> queries = {"\"invoice\"",  "\"日本語テキストe\"", "\"the to\"",   "\"status\"",
                                              "\"review\" \"q3\"", "\"cafe\"*",        "body : \"vu\"", "\"unicode\"*"};
    std::size_t compared = 0;
    for (const auto& query : queries)
        for (const int column : {-1, 3, 4})
            for (const int tokens : {14, 3, 64})
                for (const auto& [library, ours] : memory.both(query, column, tokens)) {
                    ASSERT_EQ(ours, library) << query << " column " << column << " tokens " << tokens;
                    ++compared;
                }
    EXPECT_GT(compared, 400u);
}

// Long columns of plain prose with a few rare words deep inside: the scan
// counts the tokens far from a matched word in bulk, so the words, the
// sentence marks and the bytes beyond ASCII fall at every distance from
// where that count starts and stops (sentences hundreds of words long
// among them, so that a passage's sentence began long before).
class QuickSnippetDeepWords : public ::testing::Test {
protected:
    void SetUp() override {
        register_fts_snippet(memory.handle(), "quick_snippet");
        std::mt19937 random(20261215);
        const std::vector<std::string> syllables = {"ka", "lo", "mir", "sten", "a", "qu", "ix", "tor", "e", "bran", "7", "ul"};
        std::vector<std::string> vocabulary;
        for (int at = 0; at < 400; ++at) {
            std::string word;
            for (std::uint32_t part = 0; part < 1 + random() % 4; ++part) word += syllables[random() % syllables.size()];
            vocabulary.push_back(word);
        }
        const std::vector<std::string> rare = {"needle", "haystack", "Zephyr"};
        const std::vector<std::string> odd = {"café", "Zürich", "日本語", "x²", "nbsp\u00a0gap", "—"};
        const std::vector<std::string> ends = {". ", ".\n\n", ": ", ".\t", "? ", ".", "...  ", ", "};
        const auto prose = [&](std::size_t word_count, bool odd_words) {
            std::string text;
            std::size_t sentence = 0, sentence_length = 10;
            for (std::size_t at = 0; at < word_count; ++at) {
                if (random() % 1500 == 0) text += rare[random() % rare.size()] + " ";
                if (odd_words && random() % 400 == 0) text += odd[random() % odd.size()] + (random() % 2 ? " " : "");
                text += vocabulary[random() % vocabulary.size()];
                if (++sentence == sentence_length) {
                    text += ends[random() % ends.size()];
                    sentence = 0;
                    sentence_length = random() % 10 == 0 ? 300 + random() % 600 : 3 + random() % 20;
                } else {
                    text += random() % 9 == 0 ? "\n" : " ";
                }
            }
            return text;
        };
        for (std::int64_t row = 1; row <= 16; ++row)
            memory.insert(row, {prose(5, false), "sender", "recipients", prose(row % 4 == 0 ? 60'000 : 12'000, row % 2 == 0),
                                row % 3 == 0 ? prose(20'000, true) : ""});
    }
    Memory memory;
};

TEST_F(QuickSnippetDeepWords, AnswersAsTheLibrarysSnippetForEveryHit) {
    const std::vector<std::string> queries = {"\"needle\"", "\"haystack\" \"zephyr\"", "\"needle\" OR \"zephyr\"",
                                              "\"needl\"*", "\"cafe\" \"needle\"", "body : \"haystack\"",
                                              "\"needle\" \"ka\"*"};
    std::size_t compared = 0;
    for (const auto& query : queries)
        for (const int column : {-1, 3, 4})
            for (const int tokens : {14, 1, 40, 64})
                for (const auto& [library, ours] : memory.both(query, column, tokens)) {
                    ASSERT_EQ(ours, library) << query << " column " << column << " tokens " << tokens;
                    ++compared;
                }
    EXPECT_GT(compared, 250u);
}

// With a seventh argument N only the query's first N hits are marked, as
// the library marks them, and the later ones answer NULL; the same statement
// run again counts from its first hit again.
TEST_F(QuickSnippet, MarksOnlyTheFirstHitsAskedFor) {
    const auto library = memory.both("\"the\"", -1, 14);
    ASSERT_GT(library.size(), 20u);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(memory.handle(),
                                 "SELECT quick_snippet(msg_fts, -1, char(1), char(2), '…', 14, '', ?1) FROM msg_fts "
                                 "WHERE msg_fts MATCH '\"the\"' ORDER BY rowid DESC",
                                 -1, &statement, nullptr),
              SQLITE_OK);
    for (const int wanted : {0, 1, 7, 7, 100000}) {
        SCOPED_TRACE(wanted);
        sqlite3_reset(statement);
        sqlite3_bind_int(statement, 1, wanted);
        std::size_t at = 0;
        for (; sqlite3_step(statement) == SQLITE_ROW; ++at) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            if (at < static_cast<std::size_t>(wanted)) {
                ASSERT_NE(text, nullptr) << "hit " << at;
                EXPECT_EQ(text, library[at].first) << "hit " << at;
            } else {
                EXPECT_EQ(text, nullptr) << "hit " << at;
            }
        }
        EXPECT_EQ(at, library.size());
    }
    sqlite3_finalize(statement);
}

TEST_F(QuickSnippet, RefusesAWrongNumberOfArguments) {
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(memory.handle(),
                                 "SELECT quick_snippet(msg_fts, -1) FROM msg_fts WHERE msg_fts MATCH 'invoice'", -1,
                                 &statement, nullptr),
              SQLITE_OK);
    EXPECT_EQ(sqlite3_step(statement), SQLITE_ERROR);
    EXPECT_STREQ(sqlite3_errmsg(memory.handle()), "wrong number of arguments to function snippet()");
    sqlite3_finalize(statement);
}

}  // namespace
}  // namespace tw::store::db
