// Storing messages one at a time and in batches (row, sealed file, search
// row), their search row ids, where they live, and deleting them in bulk
// with their files.
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "content/message_fields.h"
#include "db_test_support.h"
#include "store/db/message_removal.h"
#include "store/db/message_rows.h"
#include "store/db/transaction.h"
#include "store/message_files.h"

namespace tw::store::db {
namespace {

// A search row id keeps the message's date above its low 20 bits and part of the message id inside
// them. This is 2^20 = 1048576, so two message ids exactly this far apart have the same low bits
// and want the same search row id when their dates match.
constexpr std::int64_t one_low = std::int64_t{1} << 20;

// The subject also becomes the Message-ID and a word of the body, so a test that gives each
// message its own subject can tell them apart by any of the three. The date header goes in
// unchecked, which lets a test pass one that cannot be parsed.
std::string raw_message(const std::string& subject, const std::string& date_header) {
    return "From: Ann Example <ann@example.test>\r\n"
           "To: Bob <bob@example.test>\r\n"
           "Cc: carol@example.test\r\n"
           "Subject: " + subject + "\r\n"
           "Date: " + date_header + "\r\n"
           "Message-ID: <" + subject + "@example.test>\r\n"
           "\r\n"
           "Body words for " + subject + ".\r\n";
}

// Builds the summary by hand instead of parsing a mail, so a test sets the exact date in seconds
// that goes into the search row id. Fields not set here keep their defaults.
records::ParsedMessage parsed_at(std::int64_t date, const std::string& subject) {
    records::ParsedMessage parsed;
    parsed.subject = subject;
    parsed.from_addr = "x@example.test";
    parsed.body = "text";
    parsed.date = date;
    return parsed;
}

// Gives each test one account with one inbox, and two ways to store a message: store runs the raw
// mail through the parser, store_parsed takes a finished summary. Both end in the same
// insert_message call, so they differ in where the subject, addresses and date come from.
class Messages : public test::DbTest {
protected:
    void SetUp() override {
        // The base set-up has to run first, because add_account and add_folder write to the
        // database it prepares.
        DbTest::SetUp();
        account = add_account("a@example.test");
        inbox = add_folder(account, "INBOX", "inbox");
    }

    // The uid of 7 and the seen flag are set while flagged stays at its default, so a test reading
    // the row back can tell stored values from defaults. The fallback date counts when the mail's
    // own Date header is no use.
    std::int64_t store(const std::string& raw, std::int64_t fallback_date = 0) {
        const NewMessage message{.uid = 7, .raw = raw, .account_id = account, .folder_id = inbox, .seen = true};
        return insert_message(db(), data_dir(), message, content::parse_message_fields(raw, fallback_date));
    }

    // The file's content is the fixed word "raw" whatever the summary says, so tests can check the
    // file without building a mail. No uid is given.
    std::int64_t store_parsed(const records::ParsedMessage& parsed) {
        const NewMessage message{.raw = "raw", .account_id = account, .folder_id = inbox};
        return insert_message(db(), data_dir(), message, parsed);
    }

    // Messages named prefix0, prefix1, ... with their parsed summaries.
    std::pair<std::vector<NewMessage>, std::vector<records::ParsedMessage>> batch(const std::string& prefix, int size) {
        // The two lists run in parallel: the summary at an index belongs to the message at the
        // same index, and the insert calls rely on that pairing.
        std::pair<std::vector<NewMessage>, std::vector<records::ParsedMessage>> out;
        for (int i = 0; i < size; ++i) {
            const std::string raw = raw_message(prefix + std::to_string(i), "Tue, 01 Mar 2022 10:00:00 +0000");
            out.first.push_back({.raw = raw, .account_id = account, .folder_id = inbox});
            out.second.push_back(content::parse_message_fields(raw, 0));
        }
        return out;
    }

    // Reads the id that was stored rather than working it out from the date, so it is also right
    // for a message that had to move to another id after a collision.
    std::int64_t fts_id_of(std::int64_t id) {
        return count("SELECT fts_id FROM messages WHERE id = " + std::to_string(id));
    }

    std::int64_t account = 0, inbox = 0;
};

TEST_F(Messages, InsertWritesTheRowTheSealedFileAndTheSearchRow) {
    const std::string raw = raw_message("Quarterly", "Tue, 01 Mar 2022 10:00:00 +0000");
    const std::int64_t id = store(raw);

    // The size column is checked against the byte length of the whole mail, headers included. The
    // date 1646128800 is 1 March 2022, 10:00:00 UTC, in seconds.
    const auto row = query_one(
        db(),
        "SELECT uid, message_id, subject, from_name, from_addr, to_text, cc_text, date, size, seen, flagged "
        "FROM messages WHERE id = ?1",
        {id}, [](const Row& r) {
            return std::tuple(r.optional_uid(0), r.optional_text(1), r.text(2), r.text(3), r.text(4), r.text(5),
                              r.text(6), r.integer(7), r.integer(8), r.boolean(9), r.boolean(10));
        });
    EXPECT_EQ(row, std::tuple(std::optional<std::uint32_t>(7), std::optional<std::string>("Quarterly@example.test"),
                              std::string("Quarterly"), std::string("Ann Example"), std::string("ann@example.test"),
                              std::string("Bob <bob@example.test>"), std::string("carol@example.test"),
                              std::int64_t{1646128800}, static_cast<std::int64_t>(raw.size()), true, false));
    // The date sits above the low 20 bits and the message id fills them. Because of this, ordering
    // by search row id is ordering by date first and by id within one date.
    EXPECT_EQ(fts_id_of(id), (std::int64_t{1646128800} << 20) | id);
    // The search row joins what the messages table keeps apart: sender is name and address,
    // recipients is To followed by Cc, each pair with a space between.
    EXPECT_EQ(query_one(db(), "SELECT sender || '|' || recipients FROM msg_fts WHERE rowid = ?1", {fts_id_of(id)},
                        read_text),
              "Ann Example ann@example.test|Bob <bob@example.test> carol@example.test");
    // Reading through read_message_file has to give back the same bytes that were passed in,
    // carriage returns included.
    EXPECT_EQ(read_message_file(data_dir(), account, id), raw);
    EXPECT_TRUE(std::filesystem::exists(message_file_path(data_dir(), account, id)));
}

TEST_F(Messages, BatchStoresEveryMessageInOrderWithItsFileAndSearchRow) {
    const auto [messages, parsed] = batch("Batch", 25);
    // The caller opens and commits the transaction around insert_messages; the ids it returns are
    // used after the commit.
    Transaction transaction(db());
    const auto ids = insert_messages(db(), data_dir(), messages, parsed);
    transaction.commit();
    ASSERT_EQ(ids.size(), 25u);
    // Comparing by index shows that ids come back in the order the messages were given: ids[3]
    // must lead to the file and the subject of "Batch3".
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(read_message_file(data_dir(), account, ids[i]), messages[i].raw);
        EXPECT_EQ(query_one(db(), "SELECT subject FROM msg_fts WHERE rowid = ?1", {fts_id_of(ids[i])}, read_text),
                  "Batch" + std::to_string(i));
    }
}

TEST_F(Messages, FailedBatchLeavesNoFileBehindForItsRolledBackRows) {
    const auto [messages, parsed] = batch("Lost", 3);
    // The middle message's folder on disk cannot be made: a file holds its name.
    const std::int64_t first_id = count("SELECT coalesce(max(id), 0) + 1 FROM messages");
    // The table is empty, so first_id is 1 and the batch is expected to take ids 1, 2 and 3. The
    // blocked path is the folder of id 2, which leaves one message before the failure and one
    // after it.
    const auto blocked = message_dir(data_dir(), account, first_id + 1);
    // Creates the parent alone, so that the last part of the path is still free for the plain file
    // written next.
    std::filesystem::create_directories(blocked.parent_path());
    // The unnamed stream closes at the end of this statement, so the file is in place before the
    // insert starts.
    std::ofstream(blocked) << "in the way";
    {
        // The inner block matters: leaving it without a commit destroys the transaction and rolls
        // it back, and the checks below look at the state after that.
        Transaction transaction(db());
        EXPECT_NE(test::error_of([&] { insert_messages(db(), data_dir(), messages, parsed); }), "");
    }
    EXPECT_EQ(count("SELECT count(*) FROM messages"), 0);
    // Ids 1 and 3 are the neighbours of the blocked one. Neither may keep a file once its row is
    // gone, whether it came before or after the failing message.
    for (const std::int64_t id : {first_id, first_id + 2})
        EXPECT_FALSE(std::filesystem::exists(message_file_path(data_dir(), account, id))) << id;
}

// Batches added one after another share the caller's transaction: their
// files are all on disk after finish, and a file that fails in a later batch
// rolls back the earlier batches' rows and files with it.
TEST_F(Messages, BatchesAddedTogetherAreKeptOrDroppedTogether) {
    const auto [first, first_parsed] = batch("Early", 4);
    const auto [second, second_parsed] = batch("Late", 4);
    {
        Transaction transaction(db());
        // Declared after the transaction, so it is destroyed before it. When finish fails, the
        // inserter is therefore gone by the time the rows are rolled back.
        MessageInserter inserter(db(), data_dir());
        const auto early = inserter.add(first, first_parsed);
        const auto late = inserter.add(second, second_parsed);
        // Comes before the commit because a file that cannot be written is reported here, while
        // the rows can still be rolled back.
        inserter.finish();
        transaction.commit();
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(read_message_file(data_dir(), account, early[i]), first[i].raw);
            EXPECT_EQ(read_message_file(data_dir(), account, late[i]), second[i].raw);
        }
    }
    // Eight messages are stored by now with ids 1 to 8, so this is 9. The next two batches would
    // take 9 to 16, and next_id + 7 = 16 is the last of them.
    const std::int64_t next_id = count("SELECT max(id) + 1 FROM messages");
    // The second batch's last message cannot get its folder on disk.
    const auto blocked = message_dir(data_dir(), account, next_id + 7);
    std::filesystem::create_directories(blocked.parent_path());
    std::ofstream(blocked) << "in the way";
    {
        Transaction transaction(db());
        MessageInserter inserter(db(), data_dir());
        inserter.add(first, first_parsed);
        inserter.add(second, second_parsed);
        // The two add calls stand outside error_of and have to succeed; the failed file of the
        // second batch is expected to surface in finish.
        EXPECT_NE(test::error_of([&] { inserter.finish(); }), "");
    }
    // The eight rows of the first, committed round must survive, in the table and in the search
    // index alike.
    EXPECT_EQ(count("SELECT count(*) FROM messages"), 8);
    EXPECT_EQ(count("SELECT count(*) FROM msg_fts"), 8);
    // Covers ids 9 to 15: the four of the earlier batch and the three of the later batch that were
    // not blocked.
    for (std::int64_t id = next_id; id < next_id + 7; ++id)
        EXPECT_FALSE(std::filesystem::exists(message_file_path(data_dir(), account, id))) << id;
}

// Mail comes in whatever date order the server has it, and the search rows
// of a transaction are written in the order of their ids, not as they
// arrived. Two batches out of date order stored in one transaction, the
// first message's text lengthened by the parameter's bytes of words (past
// the texts an inserter keeps, its batch goes into the index ahead of the
// rest): every message keeps its own texts, all are found newest first by
// their words, and the index checks out whole.
class OutOfDateOrder : public Messages, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(OutOfDateOrder, BatchesAreAllFoundNewestFirst) {
    const std::vector<std::vector<std::string>> arrivals = {
        {"Tue, 01 Mar 2022 10:00:00 +0000", "Mon, 03 Jan 2022 09:00:00 +0000", "Sat, 01 Jan 2022 08:00:00 +0000"},
        {"Wed, 02 Mar 2022 11:00:00 +0000", "Sun, 02 Jan 2022 07:00:00 +0000", "Tue, 01 Mar 2022 10:00:00 +0000"},
    };
    std::vector<std::vector<NewMessage>> batches;
    std::vector<std::vector<records::ParsedMessage>> parsed;
    // Counts on across both batches, so the number in "Tidings0" to "Tidings5" equals the
    // message's position in ids further down.
    int n = 0;
    for (const auto& dates : arrivals) {
        auto& messages = batches.emplace_back();
        auto& summaries = parsed.emplace_back();
        for (const auto& date : dates) {
            const std::string raw = raw_message("Tidings" + std::to_string(n++), date);
            messages.push_back({.raw = raw, .account_id = account, .folder_id = inbox});
            summaries.push_back(content::parse_message_fields(raw, 0));
        }
    }
    std::string filler;
    while (filler.size() < GetParam()) filler += " filler";
    // Lengthens the summary's body after parsing. The raw mail stays short, so the extra text
    // bears on the search index and not on the message file.
    parsed[0][0].body += filler;
    std::vector<std::int64_t> ids;
    {
        Transaction transaction(db());
        MessageInserter inserter(db(), data_dir());
        // Collects the ids in order of arrival, batch by batch, so that position 3 is the first
        // message of the second batch.
        for (std::size_t at = 0; at < batches.size(); ++at)
            for (const auto id : inserter.add(batches[at], parsed[at])) ids.push_back(id);
        inserter.finish();
        transaction.commit();
    }
    // This is a command to the full-text index, not a new row: the index compares its entries with
    // its content and the statement fails if they disagree.
    execute(db(), "INSERT INTO msg_fts(msg_fts) VALUES('integrity-check')", {});

    for (std::size_t at = 0; at < ids.size(); ++at)
        EXPECT_EQ(query_one(db(), "SELECT subject FROM msg_fts WHERE rowid = ?1", {fts_id_of(ids[at])}, read_text),
                  "Tidings" + std::to_string(at));
    // Newest first; of the two with the same date, the higher id first.
    const std::vector<std::int64_t> newest_first = {ids[3], ids[5], ids[0], ids[1], ids[4], ids[2]};
    // Ordering by rowid is enough for newest first, since the date is in its high bits. The match
    // is a prefix search because the words are "Tidings0" and so on, and it is limited to the body
    // column because the subject holds the same word.
    EXPECT_EQ(query_list(db(), "SELECT m.id FROM msg_fts JOIN messages m ON m.fts_id = msg_fts.rowid "
                               "WHERE msg_fts MATCH 'body : \"tidings\"*' ORDER BY msg_fts.rowid DESC",
                         {}, read_integer),
              newest_first);
    // The words come from the From, To and Cc headers and the body in turn, so each indexed part
    // is searched, and each word occurs in all six messages.
    for (const auto& word : {"ann", "bob", "carol", "words"})
        EXPECT_EQ(query_one(db(), "SELECT count(*) FROM msg_fts WHERE msg_fts MATCH ?1", {std::string(word) + "*"},
                            read_integer),
                  6)
            << word;
}

// A parameter of 0 adds no filler. 9 << 20 is 9437184 bytes, which the loop reaches with 1348170
// words of seven bytes.
INSTANTIATE_TEST_SUITE_P(Messages, OutOfDateOrder, ::testing::Values(std::size_t{0}, std::size_t{9} << 20),
                         [](const auto& test) { return test.param == 0 ? "KeptTexts" : "TextsPastTheBound"; });

TEST_F(Messages, MessageWithoutUsableDateTakesTheFallback) {
    const std::int64_t id = store(raw_message("Undated", "not a date"), 1700000000);
    EXPECT_EQ(count("SELECT date FROM messages WHERE id = " + std::to_string(id)), 1700000000);
    // Shifting right by 20 drops the id bits and leaves the date, which shows that the fallback
    // reaches the search row id as well as the row.
    EXPECT_EQ(fts_id_of(id) >> 20, 1700000000);
}

TEST(FtsId, DateIsClampedAndOnlyTheLowBitsOfTheIdKept) {
    struct Case {
        std::int64_t date, id, expected;
    };
    // 42 bits of date and 20 bits of id make 62, so the largest search row id still fits a signed
    // 64-bit integer as a positive number.
    const std::int64_t max_date = (std::int64_t{1} << 42) - 1;
    // The date -5 counts as 0, so id 3 gives 3. Id 2^20 + 4 keeps its low bits 4, and with date 10
    // gives 10485764. A date past the maximum gives the same id as the maximum itself.
    const std::vector<Case> cases = {
        {0, 1, 1},
        {-5, 3, 3},
        {10, one_low + 4, (10 << 20) | 4},
        {max_date, 9, (max_date << 20) | 9},
        {max_date + 1000, 9, (max_date << 20) | 9},
    };
    for (const auto& c : cases) EXPECT_EQ(preferred_fts_id(c.date, c.id), c.expected) << c.date << " " << c.id;
}

// Ids 2^20 apart with the same date would share a search row id; the later
// message takes the next free low bits of that date instead of failing.
TEST_F(Messages, SearchRowIdCollisionTakesTheNextFreeIdOfTheSameDate) {
    const std::int64_t date = 1600000000;
    const std::int64_t first = store_parsed(parsed_at(date, "first"));    // low bits 1
    const std::int64_t second = store_parsed(parsed_at(date, "second"));  // low bits 2
    // The next new id is 2^20 + 1, which again has low bits 1.
    execute(db(), "INSERT INTO messages(id, account_id, folder_id) VALUES(?1, ?2, ?3)", {one_low, account, inbox});
    // Takes message id 2^20 + 1. For this date low bits 1 belong to the first message and 2 to the
    // second, so it ends up with 3.
    const std::int64_t third = store_parsed(parsed_at(date, "third"));
    // Its message id is 2^20 + 2, with low bits 2. The second message uses those too, but under
    // another date, so they are free here.
    const std::int64_t later = store_parsed(parsed_at(date + 1, "later"));  // another date: no collision

    EXPECT_EQ(third, one_low + 1);
    EXPECT_EQ(fts_id_of(first), (date << 20) | 1);
    EXPECT_EQ(fts_id_of(second), (date << 20) | 2);
    EXPECT_EQ(fts_id_of(third), (date << 20) | 3);
    EXPECT_EQ(fts_id_of(later), ((date + 1) << 20) | 2);
    EXPECT_EQ(query_one(db(), "SELECT subject FROM msg_fts WHERE rowid = ?1", {fts_id_of(third)}, read_text), "third");
    // Four search rows for five rows in messages: the row put in by plain SQL to push the ids up
    // has none.
    EXPECT_EQ(count("SELECT count(*) FROM msg_fts"), 4);
}

TEST_F(Messages, LocationOfAStoredMessageAndOfADeletedOne) {
    // The path starts with a zero byte, so the length has to be given: one zero byte plus the ten
    // characters of "local/Keep" makes 11. Without it the string would end at the zero byte and be
    // empty.
    const std::string local_path("\0local/Keep", 11);
    const std::int64_t local = add_folder(account, local_path, "", true);
    const NewMessage message{.raw = raw_message("Kept", "Tue, 01 Mar 2022 10:00:00 +0000"),
                             .account_id = account,
                             .folder_id = local,
                             .flagged = true,
                             .draft = true};
    const std::int64_t id =
        insert_message(db(), data_dir(), message, content::parse_message_fields(message.raw, 0));

    // The message was stored without a uid and with seen left unset, so these must come back as no
    // value and false. The path has to return whole, zero byte included.
    EXPECT_EQ(get_message_location(db(), id), (MessageLocation{.id = id,
                                                               .account_id = account,
                                                               .folder_id = local,
                                                               .folder_path = local_path,
                                                               .folder_role = "",
                                                               .uid = std::nullopt,
                                                               .message_id = "Kept@example.test",
                                                               .seen = false,
                                                               .flagged = true,
                                                               .draft = true,
                                                               .local = true}));
    delete_messages(db(), {id});
    // A deleted message gives an empty result rather than an error.
    EXPECT_EQ(get_message_location(db(), id), std::nullopt);
}

TEST_F(Messages, DeletingMessagesInChunksLeavesNoRowSearchRowOrFile) {
    std::vector<std::int64_t> ids;
    {
        Transaction tx(db());
        for (int n = 0; n < 1001; ++n) ids.push_back(store_parsed(parsed_at(1600000000 + n, "m")));
        tx.commit();
    }
    // Not in the list of ids, so it must come through the deletion with its row, search row and
    // file.
    const std::int64_t kept = store_parsed(parsed_at(1500000000, "kept"));
    ids.push_back(999999);  // no such message: skipped
    {
        Transaction tx(db());
        delete_messages(db(), ids);
        // Until the commit, the files to remove are just listed in this table, one entry for each
        // of the 1001 messages that exist; the unknown id adds none. After the commit the list is
        // empty and the files are gone.
        EXPECT_EQ(count("SELECT count(*) FROM file_removals"), 1001);
        tx.commit();
    }

    EXPECT_EQ(count("SELECT count(*) FROM file_removals"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM messages"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM msg_fts"), 1);
    // Counts regular files and passes over folders, so the check is about message files and not
    // about folders left empty.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data_dir() / "mail"))
        files += entry.is_regular_file() ? 1u : 0u;
    EXPECT_EQ(files, 1u);
    EXPECT_EQ(read_message_file(data_dir(), account, kept), "raw");
}

TEST_F(Messages, RolledBackDeletionKeepsRowsAndFiles) {
    const std::int64_t id = store_parsed(parsed_at(1600000000, "m"));
    {
        Transaction tx(db());
        // No commit follows, so the end of the block rolls the deletion back. The file must still
        // be readable afterwards, which is why files may not be removed before the commit.
        delete_messages(db(), {id});
    }
    EXPECT_EQ(count("SELECT count(*) FROM messages"), 1);
    EXPECT_EQ(read_message_file(data_dir(), account, id), "raw");
}

}  // namespace
}  // namespace tw::store::db
