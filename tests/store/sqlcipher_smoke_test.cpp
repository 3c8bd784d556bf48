// Proves the linked SQLite is really SQLCipher with FTS5: a database keyed
// with a raw key is encrypted from its first page and unreadable without it.
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "support/temp_dir.h"

namespace {

struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;

constexpr const char* raw_key =
    "x'000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f'";
constexpr const char* other_key =
    "x'ff0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f'";

Db open(const std::filesystem::path& path) {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                                 SQLITE_OPEN_NOMUTEX,
                             nullptr);
    Db db(raw);
    if (rc != SQLITE_OK) throw std::runtime_error(sqlite3_errstr(rc));
    return db;
}

int exec(sqlite3* db, const std::string& sql) {
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

std::string single_text(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return "<error>";
    std::string out = "<no row>";
    if (sqlite3_step(stmt) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(stmt, 0);
        out = text ? reinterpret_cast<const char*>(text) : "";
    }
    sqlite3_finalize(stmt);
    return out;
}

void set_key(sqlite3* db, const char* key) {
    ASSERT_EQ(exec(db, "PRAGMA cipher_log_source = 'NONE'"), SQLITE_OK);
    ASSERT_EQ(exec(db, std::string("PRAGMA key = \"") + key + "\""), SQLITE_OK);
}

std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class SqlcipherSmoke : public ::testing::Test {
protected:
    void SetUp() override {
        Db db = open(path);
        set_key(db.get(), raw_key);
        ASSERT_EQ(exec(db.get(),
                       "CREATE VIRTUAL TABLE IF NOT EXISTS msg_fts USING fts5("
                       "subject, sender, recipients, body, attachments, "
                       "tokenize = 'unicode61 remove_diacritics 2', prefix = '2 3 4');"
                       "INSERT INTO msg_fts(rowid, subject, sender, recipients, body, attachments) "
                       "VALUES (7, 'Quarterly café report', 'ann@example.test', 'bob@example.test', "
                       "'unmistakable-plaintext-marker', '');"),
                  SQLITE_OK)
            << sqlite3_errmsg(db.get());
    }

    tw::test::TempDir dir;
    std::filesystem::path path = dir / "tanglewick.db";
};

TEST_F(SqlcipherSmoke, LibraryIsSqlcipher) {
    Db db = open(path);
    EXPECT_NE(single_text(db.get(), "PRAGMA cipher_version"), "<no row>");
    EXPECT_FALSE(single_text(db.get(), "PRAGMA cipher_version").empty());
}

TEST_F(SqlcipherSmoke, KeyedDatabaseSearchesWithDiacriticsAndPrefixes) {
    Db db = open(path);
    set_key(db.get(), raw_key);
    EXPECT_EQ(single_text(db.get(), "SELECT rowid FROM msg_fts WHERE msg_fts MATCH 'cafe'"), "7");
    EXPECT_EQ(single_text(db.get(), "SELECT rowid FROM msg_fts WHERE msg_fts MATCH 'quar*'"), "7");
}

TEST_F(SqlcipherSmoke, FileHoldsNoPlaintext) {
    std::string bytes = file_bytes(path);
    ASSERT_GE(bytes.size(), 16u);
    EXPECT_NE(bytes.substr(0, 15), "SQLite format 3");
    EXPECT_EQ(bytes.find("unmistakable-plaintext-marker"), std::string::npos);
}

TEST_F(SqlcipherSmoke, UnreadableWithoutOrWithAnotherKey) {
    {
        Db db = open(path);
        ASSERT_EQ(exec(db.get(), "PRAGMA cipher_log_source = 'NONE'"), SQLITE_OK);
        EXPECT_EQ(exec(db.get(), "SELECT count(*) FROM sqlite_master"), SQLITE_NOTADB);
    }
    {
        Db db = open(path);
        set_key(db.get(), other_key);
        EXPECT_EQ(exec(db.get(), "SELECT count(*) FROM sqlite_master"), SQLITE_NOTADB);
    }
}

}  // namespace
