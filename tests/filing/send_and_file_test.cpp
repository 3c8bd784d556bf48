// A message sent to the test harness's SMTP sink and then filed: the sink
// receives it without its Bcc header, the Sent folder keeps it with Bcc, and
// a copy that cannot be filed afterwards never turns the send into a failure.
#include <gtest/gtest.h>

#include <chrono>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "content/sink_records.h"
#include "content/smtp/smtp_send.h"
#include "filing/sent_copy.h"
#include "filing_fixture.h"
#include "records/server_endpoints.h"
#include "store/db/transaction.h"
#include "store/message_files.h"
#include "support/peer_info.h"

namespace {

namespace db = tw::store::db;
using tw::records::Op;
using tw::test::QueuedOp;

const nlohmann::json& sink() {
    static const nlohmann::json description = tw::test::read_peer("smtp");
    return description;
}

// The data of each message the sink saved whose bytes hold `marker`.
std::vector<std::string> delivered_with(const std::string& marker) {
    std::vector<std::string> found;
    for (const auto& record : tw::test::sink_records_with(sink(), marker))
        found.push_back(*tw::test::sink_record_bytes(record));
    return found;
}

class SendAndFile : public tw::test::FilingTest {
protected:
    void SetUp() override {
        FilingTest::SetUp();
        db::execute(db(),
                    "UPDATE accounts SET email = ?1, username = ?1, smtp_host = 'localhost', smtp_port = ?2, "
                    "smtp_security = 'none' WHERE id = ?3",
                    {user, sink()["ports"]["plain"].get<int>(), account_id});
    }

    const std::string user = "alice@example.test";
};

TEST_F(SendAndFile, SentMessageIsFiledOrReportedAsSent) {
    struct Case {
        std::string name;
        bool copy_fails;
    };
    for (const Case& c : std::vector<Case>{{"filed", false}, {"filing fails", true}}) {
        SCOPED_TRACE(c.name);
        const std::string subject = c.name + "-" + std::to_string(getpid()) + "-" +
                                    std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
        const auto message = built(subject);
        tw::content::smtp_send(
            tw::records::smtp_endpoint(account(), tw::SecretText(tw::test::peer_password(sink(), user))), message);
        const auto delivered = delivered_with(subject);
        ASSERT_EQ(delivered.size(), 1u);
        EXPECT_EQ(delivered[0].find("hidden@example.test"), std::string::npos);

        db::Transaction transaction(db());
        const auto ops_before = queued_ops().size();
        const auto copies_before = messages_in(sent).size();
        if (c.copy_fails)
            db().execute_batch("CREATE TEMP TRIGGER fail_copy BEFORE INSERT ON messages BEGIN "
                               "SELECT RAISE(ABORT, 'database or disk is full'); END");
        tw::actions::MailChange change{db(), data_dir()};
        const auto filing = tw::filing::file_sent_copy(change, account(), {.reply_to_id = original, .draft_id = {}},
                                                       message);
        transaction.commit();
        db().execute_batch("DROP TRIGGER IF EXISTS temp.fail_copy");

        EXPECT_EQ(column(original, "answered"), 1);
        if (c.copy_fails) {
            ASSERT_EQ(filing.left_undone.size(), 1u);
            EXPECT_EQ(filing.left_undone[0],
                      "The message was sent, but its copy could not be saved in the Sent folder: "
                      "database or disk is full");
            EXPECT_EQ(messages_in(sent).size(), copies_before);
            continue;
        }
        EXPECT_TRUE(filing.complete());
        const auto copies = messages_in(sent);
        ASSERT_EQ(copies.size(), copies_before + 1);
        const std::string stored = tw::store::read_message_file(data_dir(), account_id, copies.back());
        EXPECT_EQ(stored, message.raw);
        EXPECT_NE(stored.find("Bcc: hidden@example.test"), std::string::npos);
        const auto ops = queued_ops();
        ASSERT_EQ(ops.size(), ops_before + 2);
        EXPECT_EQ(ops[ops_before], (QueuedOp{account_id, {Op::Append{"Sent", copies.back(), {"\\Seen"}, false}}}));
    }
}

}  // namespace
