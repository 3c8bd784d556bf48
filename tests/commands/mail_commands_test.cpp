// The data commands through the real dispatcher on the running client: the
// page's arguments reach the operations with the desktop's scope, and
// records and errors come back as the page reads them.
#include <gtest/gtest.h>

#include "commands/command_fixture.h"
#include "store/db/query.h"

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

}  // namespace
}  // namespace tw::commands
