// The attachment indexer on a real store: the text it builds, its batches,
// the messages it cannot read, the switch, marks that keep failing, and its
// thread woken through the manager.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/base64.h"
#include "content/document_fixtures.h"
#include "content/message_fields.h"
#include "store/db/message_rows.h"
#include "store/db/settings.h"
#include "store/db_test_support.h"
#include "store/message_files.h"
#include "sync/attachment_indexer.h"
#include "sync/request_channel.h"
#include "sync/sync_manager.h"
#include "sync/thread_watch.h"

namespace {

using namespace std::chrono_literals;
using tw::content::AttachmentContent;
using tw::test::await_threads_end;
using tw::test::eventually;
using tw::test::threads_named;

// A message whose body says hello and carries the given attachments.
std::string message_with(const std::vector<AttachmentContent>& attachments, const std::string& subject = "files") {
    std::string raw = "From: a@example.test\r\nTo: b@example.test\r\nSubject: " + subject +
                      "\r\nMessage-ID: <" + subject + "@example.test>\r\nMIME-Version: 1.0\r\n"
                      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                      "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nhello\r\n";
    for (const auto& attachment : attachments) {
        raw += "--b\r\nContent-Type: " + attachment.mime + "\r\nContent-Disposition: attachment; filename=\"" +
               attachment.name + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
        const std::string encoded = tw::base64_encode(std::string_view(attachment.data));
        for (std::size_t at = 0; at < encoded.size(); at += 76) raw += encoded.substr(at, 76) + "\r\n";
    }
    return raw + "--b--\r\n";
}

class Indexer : public tw::test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        account = add_account("me@example.test");
        folder = add_folder(account, "INBOX", "inbox");
    }

    std::int64_t store(const std::string& raw) {
        tw::store::db::NewMessage message;
        message.raw = raw;
        message.account_id = account;
        message.folder_id = folder;
        return tw::store::db::insert_message(db(), data_dir(), message, tw::content::parse_message_fields(raw, 1));
    }

    // Messages with one text attachment each, named n<i>.txt, holding "word<i>".
    std::vector<std::int64_t> store_text_messages(int how_many) {
        std::vector<std::int64_t> ids;
        for (int i = 0; i < how_many; ++i)
            ids.push_back(store(message_with({{"n" + std::to_string(i) + ".txt", "text/plain",
                                               "word" + std::to_string(i)}},
                                             "m" + std::to_string(i))));
        return ids;
    }

    void switch_on() { tw::store::db::upsert_setting(db(), tw::sync::index_attachments_key, "1"); }

    std::string attachments_text(std::int64_t id) {
        return tw::store::db::query_one(db(),
                                        "SELECT f.attachments FROM msg_fts f JOIN messages m ON m.fts_id = f.rowid "
                                        "WHERE m.id = ?1",
                                        {id}, tw::store::db::read_text, tw::store::db::Caching::once);
    }

    bool indexed(std::int64_t id) {
        return count("SELECT att_indexed FROM messages WHERE id = " + std::to_string(id)) == 1;
    }

    std::int64_t pending() { return count("SELECT count(*) FROM messages WHERE has_attach = 1 AND att_indexed = 0"); }

    std::int64_t account = 0;
    std::int64_t folder = 0;
};

TEST(AttachmentText, NamesThenExtractedText) {
    const std::string pdf = tw::test::make_pdf({"Quarterly figures"});
    struct Case {
        const char* what;
        std::vector<AttachmentContent> attachments;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a document and a picture", {{"report.pdf", "application/pdf", pdf}, {"photo.jpg", "image/jpeg", "\xff\xd8\xff"}},
         "report.pdf Quarterly figures photo.jpg "},
        {"text that cannot be read", {{"broken.pdf", "application/pdf", "%PDF-1.4 nothing"}}, "broken.pdf "},
        {"above the size limit", {{"big.txt", "text/plain", std::string(40u << 20, 'a')}}, "big.txt "},
        {"no attachments", {}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(tw::sync::attachment_search_text(c.attachments), c.expected) << c.what;
}

TEST_F(Indexer, OnlyTheTextOneSwitchesItOn) {
    tw::sync::AttachmentIndexer indexer(db(), data_dir());
    EXPECT_FALSE(indexer.enabled()) << "no setting";
    const std::vector<std::pair<std::string, bool>> cases = {
        {"1", true}, {"true", false}, {"0", false}, {"", false}, {" 1", false}, {"1 ", false}, {"01", false}};
    for (const auto& [value, on] : cases) {
        tw::store::db::upsert_setting(db(), tw::sync::index_attachments_key, value);
        EXPECT_EQ(indexer.enabled(), on) << '"' << value << '"';
    }
}

TEST_F(Indexer, WorksInBatchesOfTwentyNewestFirst) {
    const auto ids = store_text_messages(45);
    const auto plain = store("From: a@example.test\r\nSubject: none\r\n\r\nno attachments\r\n");
    tw::sync::AttachmentIndexer indexer(db(), data_dir());
    EXPECT_EQ(indexer.index_batch(), 20u);
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(indexed(ids[i]), i >= 25) << "message " << i;
    EXPECT_EQ(indexer.index_batch(), 20u);
    EXPECT_EQ(indexer.index_batch(), 5u);
    EXPECT_EQ(indexer.index_batch(), 0u);
    EXPECT_FALSE(indexed(plain));
    EXPECT_EQ(attachments_text(ids[7]), "n7.txt word7 ");
    EXPECT_EQ(count("SELECT count(*) FROM msg_fts WHERE msg_fts MATCH 'attachments:word44'"), 1);
}

TEST_F(Indexer, MessagesItCannotReadAreMarkedAndKeepTheirText) {
    const auto ids = store_text_messages(3);
    tw::store::remove_message_file(data_dir(), account, ids[0]);
    // A damaged sealed file cannot be opened.
    std::ofstream(tw::store::message_file_path(data_dir(), account, ids[1]), std::ios::binary | std::ios::trunc)
        << "not a sealed file";
    // A row without a search row has nothing to fill.
    tw::store::db::execute(db(), "UPDATE messages SET fts_id = NULL WHERE id = ?1", {ids[2]});
    tw::sync::AttachmentIndexer indexer(db(), data_dir());
    EXPECT_EQ(indexer.index_batch(), 3u);
    EXPECT_EQ(indexer.index_batch(), 0u);
    EXPECT_EQ(pending(), 0);
    EXPECT_EQ(attachments_text(ids[0]), "n0.txt");
    EXPECT_EQ(attachments_text(ids[1]), "n1.txt");
    EXPECT_TRUE(indexer.unmarked().empty());
}

TEST_F(Indexer, AMarkThatKeepsFailingIsNotTakenAgainInALoop) {
    const auto ids = store_text_messages(26);
    // The 21 newest cannot be marked: a full first batch of them must not
    // keep the older ones from their turn, nor come straight back.
    tw::store::db::execute(db(),
                           "CREATE TRIGGER refuse_mark BEFORE UPDATE OF att_indexed ON messages WHEN OLD.id >= " +
                               std::to_string(ids[5]) + " BEGIN SELECT RAISE(ABORT, 'refused'); END",
                           {}, tw::store::db::Caching::once);
    tw::sync::AttachmentIndexer indexer(db(), data_dir());
    EXPECT_EQ(indexer.index_batch(), 20u);
    EXPECT_EQ(indexer.index_batch(), 6u);
    EXPECT_EQ(indexer.index_batch(), 0u);
    EXPECT_EQ(indexer.unmarked().size(), 21u);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_TRUE(indexed(ids[i])) << "message " << i;
    EXPECT_EQ(attachments_text(ids[25]), "n25.txt word25 ");

    indexer.retry_unmarked();
    EXPECT_EQ(indexer.unmarked().size(), 21u);
    tw::store::db::execute(db(), "DROP TRIGGER refuse_mark", {}, tw::store::db::Caching::once);
    indexer.retry_unmarked();
    EXPECT_TRUE(indexer.unmarked().empty());
    EXPECT_EQ(pending(), 0);
}

class IndexerThread : public Indexer {
protected:
    void SetUp() override {
        Indexer::SetUp();
        context.db_path = db_path();
        context.data_dir = data_dir();
        context.status = std::make_shared<tw::sync::SyncStatusTable>();
        context.emit = [](const std::string&, const nlohmann::ordered_json&) {};
        manager = tw::sync::sync_manager_new(context);
    }

    void TearDown() override {
        manager.reset();
        // The thread still uses this data directory.
        await_threads_end([] { return threads_named("tg-indexer") == 0; }, "the attachment indexer did not end");
        Indexer::TearDown();
    }

    tw::sync::SyncContext context;
    std::shared_ptr<tw::sync::SyncManager> manager;
};

// attachment_indexer on a thread of the test's own, with the sending end of
// its wake channel in the test's hands; closing the channel ends it.
class OwnIndexer {
public:
    explicit OwnIndexer(const tw::sync::SyncContext& context) {
        auto channel = tw::sync::make_request_channel();
        sender_.emplace(std::move(channel.sender));
        thread_ = std::thread([context, receiver = std::move(channel.receiver)]() mutable {
            tw::sync::attachment_indexer(context, std::move(receiver), 120s);
        });
    }
    OwnIndexer(const OwnIndexer&) = delete;
    OwnIndexer& operator=(const OwnIndexer&) = delete;
    ~OwnIndexer() {
        sender_.reset();
        thread_.join();
    }

    void wake() { sender_->send(tw::sync::SyncRequest::Full); }

    // A wake is taken only while the indexer waits. Once it took two, it has
    // looked at the setting after the first and done all the work it found.
    bool settled() { return taken_while_waiting() && taken_while_waiting(); }

private:
    bool taken_while_waiting() {
        wake();
        return eventually([&] { return sender_->queued() == 0; });
    }

    std::optional<tw::sync::RequestSender> sender_;
    std::thread thread_;
};

TEST_F(IndexerThread, OnlyTheSettingOneStartsTheWork) {
    store_text_messages(45);
    OwnIndexer indexer(context);
    for (const char* value : {"true", "0", "", " 1", "1 "}) {
        tw::store::db::upsert_setting(db(), tw::sync::index_attachments_key, value);
        ASSERT_TRUE(indexer.settled()) << value;
        EXPECT_EQ(pending(), 45) << "switched on by [" << value << "]";
    }
    // Its wait is two minutes, so only the wake can bring the work this soon,
    // and three batches only without a wait between them.
    switch_on();
    indexer.wake();
    EXPECT_TRUE(eventually([&] { return pending() == 0; }, 60s));
}

TEST_F(IndexerThread, WakesOnRequestAndRunsItsBatchesWithoutWaiting) {
    store_text_messages(45);
    manager->wake_indexer();  // before the start: nothing to wake
    manager->start_indexer();
    ASSERT_TRUE(eventually([] { return threads_named("tg-indexer") == 1; }));
    switch_on();
    manager->wake_indexer();
    EXPECT_TRUE(eventually([&] { return pending() == 0; }, 60s));
    EXPECT_EQ(count("SELECT count(*) FROM msg_fts WHERE msg_fts MATCH 'attachments:word0'"), 1);
}

TEST_F(IndexerThread, AStartedAgainIndexerReplacesTheEarlierOne) {
    store_text_messages(3);
    manager->start_indexer();
    manager->start_indexer();
    // The second one answers wakes; the first, its channel closed, ends.
    switch_on();
    manager->wake_indexer();
    EXPECT_TRUE(eventually([&] { return pending() == 0; }));
    EXPECT_TRUE(eventually([] { return threads_named("tg-indexer") == 1; }));
}

TEST_F(IndexerThread, AnUnopenableDatabaseEndsItQuietly) {
    context.db_path = data_dir() / "missing-folder" / "tanglewick.db";
    manager = tw::sync::sync_manager_new(context);
    manager->start_indexer();
    EXPECT_TRUE(eventually([] { return threads_named("tg-indexer") == 0; }));
    manager->wake_indexer();
}

}  // namespace
