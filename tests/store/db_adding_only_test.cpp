// Leaving freed pages uncleared while a download only adds rows, and
// clearing them again afterwards, seen in the bytes of a plain database file.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "base/error.h"
#include "db_test_support.h"
#include "store/db/adding_only.h"
#include "store/db/transaction.h"

namespace tw::store::db {
namespace {
namespace fs = std::filesystem;

class AddingOnlyTest : public test::DbTest {
protected:
    // A plain file, so that its bytes show what the freed pages still hold.
    Connection open_plain() {
        const fs::path path = dir / "plain" / "tanglewick.db";
        fs::create_directories(path.parent_path());
        sqlite3* raw = nullptr;
        EXPECT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(raw, "CREATE TABLE t(x TEXT)", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
        plain_path_ = path;
        return open_database(path, worker_cache_kib);
    }

    // A text long enough to fill pages of its own beyond its row.
    static std::string long_text(const std::string& word) {
        std::string text;
        while (text.size() < 20000) text += word + " ";
        return text;
    }

    // Whether the word is anywhere in the file, once the log is written back.
    bool file_holds(Connection& plain, const std::string& word) {
        plain.execute_batch("PRAGMA wal_checkpoint(TRUNCATE)");
        std::ifstream file(plain_path_, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        return bytes.find(word) != std::string::npos;
    }

    static void add_row(Connection& plain, const std::string& text) {
        Transaction tx(plain);
        execute(plain, "INSERT INTO t(x) VALUES(?1)", {text}, Caching::once);
        tx.commit();
    }

    static void delete_rows(Connection& plain) {
        Transaction tx(plain);
        execute(plain, "DELETE FROM t", {}, Caching::once);
        tx.commit();
    }

    fs::path plain_path_;
};

TEST_F(AddingOnlyTest, FreedPagesAreLeftOnlyInsideTheScopeAndClearedAgainAfterIt) {
    Connection plain = open_plain();
    add_row(plain, long_text("SEGMENTWORD"));
    ASSERT_TRUE(file_holds(plain, "SEGMENTWORD"));
    {
        const AddingOnly adding_only(plain);
        delete_rows(plain);  // as the index frees a merged segment
    }
    EXPECT_TRUE(file_holds(plain, "SEGMENTWORD"));

    add_row(plain, long_text("DELETEDMAIL"));
    ASSERT_TRUE(file_holds(plain, "DELETEDMAIL"));
    delete_rows(plain);
    EXPECT_FALSE(file_holds(plain, "DELETEDMAIL"));
}

TEST_F(AddingOnlyTest, TheEarlierSettingComesBackHoweverTheScopeEnds) {
    struct Case {
        const char* earlier;
        std::int64_t inside;
        std::int64_t after;
    };
    const auto setting = [&] { return query_one(db(), "PRAGMA secure_delete", {}, read_integer, Caching::once); };
    for (const Case& c : std::vector<Case>{{"ON", 2, 1}, {"FAST", 2, 2}, {"OFF", 0, 0}}) {
        SCOPED_TRACE(c.earlier);
        db().execute_batch(std::string("PRAGMA secure_delete = ") + c.earlier);
        {
            const AddingOnly adding_only(db());
            EXPECT_EQ(setting(), c.inside);
        }
        EXPECT_EQ(setting(), c.after);
        EXPECT_THROW(
            {
                const AddingOnly adding_only(db());
                Transaction tx(db());
                execute(db(), "INSERT INTO no_such_table VALUES(1)", {}, Caching::once);
            },
            Error);
        EXPECT_EQ(setting(), c.after);
    }
}

}  // namespace
}  // namespace tw::store::db
