// The data commands through the real dispatcher on the running client: the
// page's arguments reach the operations with the desktop's scope, and
// records and errors come back as the page reads them.
#include <atomic>
#include <future>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "commands/command_fixture.h"
#include "service/message_reading.h"
#include "store/db/query.h"
#include "sync/thread_watch.h"

namespace tw::commands {
namespace {

using nlohmann::json;

class MailCommands : public tw::test::CommandFixture {
protected:
    void SetUp() override {
        CommandFixture::SetUp();
        desktop_->setup_app();
        ASSERT_NE(desktop_->state(), nullptr);
    }
};

TEST_F(MailCommands, SettingsRoundTripThroughThePage) {
    EXPECT_EQ(run("set_setting", {{"key", "layout"}, {"value", "stacked"}}), ok(nullptr));
    EXPECT_EQ(run("set_setting", {{"key", "theme"}, {"value", "dark"}}), error("That setting cannot be changed"));
    const json settings = run("get_settings");
    ASSERT_TRUE(settings.contains("ok")) << settings.dump();
    EXPECT_EQ(settings["ok"]["layout"], "stacked");
    EXPECT_FALSE(settings["ok"].contains("theme"));
    EXPECT_EQ(settings["ok"]["encryption"], "on");
}

TEST_F(MailCommands, ListsAndFoldersAnswerAsRecords) {
    const json view = {{"account_id", nullptr}, {"kind", "role"}, {"role", "inbox"}, {"sort", "date"}, {"desc", true}};
    EXPECT_EQ(run("list_messages", {{"view", view}, {"offset", 0}, {"limit", 200}}),
              ok({{"rows", json::array()}, {"total", 0}, {"unread", 0}}));
    EXPECT_EQ(run("view_position", {{"view", view}, {"id", 5}}), ok(nullptr));
    EXPECT_EQ(run("get_folders"), ok(json::array()));
    EXPECT_EQ(run("get_sync_status"), ok(json::array()));
    EXPECT_EQ(run("sync_now"), ok(nullptr));
    EXPECT_EQ(run("set_flag", {{"ids", json::array()}, {"flag", "seen"}, {"value", true}}), ok(nullptr));
    EXPECT_EQ(run("move_to_role", {{"ids", {1}}, {"role", "inbox"}}), error("Unknown folder"));
    EXPECT_EQ(run("create_folder", {{"accountId", 3}, {"name", "x"}, {"local", true}}), error("Account not found"));
    EXPECT_EQ(run("delete_folder", {{"folderId", 3}}), error("Folder not found"));
    const json search = run("search_messages", {{"query", "report"}, {"limit", 400}});
    ASSERT_TRUE(search.contains("ok")) << search.dump();
    EXPECT_EQ(search["ok"]["rows"], json::array());
    EXPECT_EQ(run("get_message", {{"id", 9}}), error("That message is no longer available"));
}

// The refusals outside these bounds are in the command table's test.
TEST_F(MailCommands, ListAndSearchTakeTheEdgesOfTheirRanges) {
    const json view = {{"account_id", nullptr}, {"kind", "role"}, {"role", "inbox"}, {"sort", "date"}, {"desc", true}};
    const json empty_page = ok({{"rows", json::array()}, {"total", 0}, {"unread", 0}});
    for (const json& range : {json{{"offset", 0}, {"limit", 0}}, json{{"offset", 0}, {"limit", 25000}},
                              json{{"offset", 9223372036854775807LL}, {"limit", 25000}}}) {
        json args = range;
        args["view"] = view;
        EXPECT_EQ(run("list_messages", args), empty_page) << range.dump();
    }
    for (const int limit : {0, 1000}) {
        const json search = run("search_messages", {{"query", "report"}, {"limit", limit}});
        EXPECT_TRUE(search.contains("ok")) << limit << " " << search.dump();
    }
}

TEST_F(MailCommands, AccountAndComposeCommandsReachTheirOperations) {
    EXPECT_EQ(run("get_accounts"), ok(json::array()));
    const json input = json::parse(R"({"name": "", "email": "nobody", "display_name": "", "color": "#336699",
                                       "username": "", "imap_host": "imap.example.test", "imap_port": 993,
                                       "imap_security": "tls", "smtp_host": "smtp.example.test", "smtp_port": 465,
                                       "smtp_security": "tls", "accept_invalid_certs": false, "password": "pw"})");
    EXPECT_EQ(run("save_account", {{"input", input}}), error("Enter a valid email address"));
    EXPECT_EQ(run("delete_account", {{"id", 3}, {"keepLocal", true}}), ok(nullptr));

    EXPECT_EQ(run("compose_prepare", {{"mode", "new"}, {"id", 9}, {"accountId", 3}, {"to", "ann@example.test"}}),
              ok(json::parse(R"({"account_id": 3, "to": "ann@example.test", "cc": "", "bcc": "", "subject": "",
                                 "html": "", "attachments": [], "in_reply_to": null, "references": null,
                                 "reply_to_id": null, "draft_id": null})")));
    EXPECT_EQ(run("compose_prepare", {{"mode", "reply"}, {"id", 9}}), error("That message is no longer available"));
    const json draft = json::parse(R"({"account_id": 4, "to": "ann@example.test", "cc": "", "bcc": "",
                                       "subject": "s", "html": "", "attachments": [], "in_reply_to": null,
                                       "references": null, "reply_to_id": null, "draft_id": null})");
    EXPECT_EQ(run("save_draft", {{"draft", draft}}), error("Choose an account to send from"));
    EXPECT_EQ(run("send_message", {{"draft", draft}}), error("Choose an account to send from"));
    EXPECT_EQ(run("discard_draft", {{"id", 9}}), ok(nullptr));
}

// Holds every command thread of the fixture's run time but the one given
// to the search already running, until it ends.
class BusyThread {
public:
    // The task keeps its own hold of both: it may still be waking when the
    // holder has gone.
    explicit BusyThread(shell::AsyncRuntime& runtime) {
        runtime.spawn([started = started_, released = release_.get_future().share()] {
            *started = true;
            released.wait();
        });
    }
    ~BusyThread() { release_.set_value(); }
    bool started() const { return *started_; }

private:
    std::promise<void> release_;
    std::shared_ptr<std::atomic<bool>> started_ = std::make_shared<std::atomic<bool>>(false);
};

// A window's newer search stops its older one as the call arrives, even
// when no command thread is free to run it yet: the older one answers that
// it was replaced as soon as it can look, not after its whole search.
TEST_F(MailCommands, ANewerSearchReplacesTheOlderOneWhileEveryThreadIsBusy) {
    const auto state = desktop_->state();
    std::shared_ptr<Pending> older, newer;
    {
        std::optional connection{state->db.lock()};  // the older search waits here, on one of the two threads
        older = dispatch("search_messages", {{"query", "report"}, {"limit", 10}});
        BusyThread other(*runtime_);
        ASSERT_TRUE(tw::test::eventually([&] { return other.started(); }));
        newer = dispatch("search_messages", {{"query", "done"}, {"limit", 10}});
        EXPECT_EQ(state->searches.held("main"), 2u) << "the newer search took its turn as it arrived";
        connection.reset();
        EXPECT_EQ(answer_of(*older), error(service::kSearchReplacedText));
    }
    const json done = answer_of(*newer);
    ASSERT_TRUE(done.contains("ok")) << done.dump();
    EXPECT_EQ(done["ok"]["rows"], json::array());
    EXPECT_TRUE(tw::test::eventually([&] { return state->searches.held("main") == 0; }));
}

}  // namespace
}  // namespace tw::commands
