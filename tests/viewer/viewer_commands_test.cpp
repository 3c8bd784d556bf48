// The viewer's dispatcher: the names it takes, the ones it leaves to the
// shell's refusal, and the three commands answered on the calling thread.
#include "viewer/viewer_commands.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/stash.h"
#include "support/temp_dir.h"
#include "recording_platform.h"
#include "viewer/device_identity.h"

namespace tw::viewer {
namespace {

// What the page received, as the JSON text {"ok": …} or {"error": "…"}.
struct Answer {
    // Holds what the dispatcher returned, kept apart from the answer so that a test can tell a
    // command left to the shell from one that was taken but not answered.
    bool taken = false;
    std::optional<nlohmann::json> answer;
};

class ViewerCommands : public ::testing::Test {
protected:
    // The reply stores its text in a shared optional that is read as soon as the handler returns,
    // so only an answer given during the call is seen. The lambda shares ownership of the
    // optional, so a reply that came later would still write to live memory but would not reach
    // the returned Answer.
    Answer call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
        auto received = std::make_shared<std::optional<std::string>>();
        shell::PageCall page{name, std::move(args),
                             shell::Reply("main", [received](std::string json) { *received = std::move(json); })};
        Answer answer;
        answer.taken = viewer_invoke_handler(state_, platform_, page);
        if (*received) answer.answer = nlohmann::json::parse(**received);
        return answer;
    }
    // Unwraps the "ok" value of a command expected to succeed. On an error or no answer it records
    // a failure and returns null instead of stopping the test, so a null result counts as a real
    // value only if no failure was recorded.
    nlohmann::json ok(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
        const Answer answer = call(name, std::move(args));
        EXPECT_TRUE(answer.taken);
        if (!answer.answer || !answer.answer->contains("ok")) {
            ADD_FAILURE() << name << ": " << (answer.answer ? answer.answer->dump() : "no answer");
            return nullptr;
        }
        return (*answer.answer)["ok"];
    }

    // Declared before the state because the state's initializer builds its two folders from this
    // path.
    test::TempDir dir_;
    test::RecordingPlatform platform_;
    std::shared_ptr<ViewerState> state_ =
        std::make_shared<ViewerState>(dir_ / "remote", dir_ / "cache", LoadedConfig{new_config(), std::nullopt});
};

TEST_F(ViewerCommands, CommandsNotServedHereAreLeftToTheShellUnanswered) {
    // Most of these are near misses of a served name: a capital letter, a trailing space, an empty
    // name. They show that names are matched exactly, with no trimming or case folding.
    for (const char* name : {"list_messages", "Stash_put", "stash_put ", "get_message", "window_close", ""}) {
        SCOPED_TRACE(name);
        const Answer answer = call(name);
        EXPECT_FALSE(answer.taken);
        EXPECT_FALSE(answer.answer);
    }
    // Vectors compare element by element, so a new, removed or moved command needs the same change
    // here.
    EXPECT_EQ(viewer_command_names(),
              (std::vector<std::string_view>{"connection_info", "stash_put", "stash_take", "connection_probe",
                                             "connection_login", "connection_resume", "connection_disconnect", "rpc",
                                             "get_settings", "set_setting", "open_attachment", "save_attachment",
                                             "pick_attachments", "file_info", "pick_image", "open_external",
                                             "close_window", "open_message_window", "open_compose"}));
}

TEST_F(ViewerCommands, ConnectionInfoAnswersTheRecordSignedOutAndIn) {
    {
        // The inner scope releases the lock before connection_info reads the same config.
        auto config = state_->config.lock();
        config->host = "192.168.1.20";
        config->port = 47900;
        config->fingerprint = "F P";
        config->remembered = {"ann@example.org"};
    }
    const nlohmann::json signed_out = ok("connection_info", nullptr);
    // Both sides pass through nlohmann::json, which sorts object keys, so this compares the values
    // and says nothing about the order in which they were sent. The device name is read at run
    // time because it differs between computers.
    EXPECT_EQ(signed_out.dump(),
              nlohmann::json::parse(R"({"connected":false,"accounts":[],"host":"192.168.1.20","port":47900,)"
                                    R"("fingerprint":"F P","remembered":["ann@example.org"],"device_name":)" +
                                    nlohmann::json(read_device_name()).dump() + R"(,"settings_notice":null})")
                  .dump());
    // The record's own order reaches the page.
    const auto received = std::make_shared<std::string>();
    // The raw text is kept here, since parsing it would sort the keys and put "accounts" ahead of
    // "connected".
    shell::PageCall page{"connection_info", {}, shell::Reply("main", [received](std::string json) {
                             *received = std::move(json);
                         })};
    viewer_invoke_handler(state_, platform_, page);
    EXPECT_EQ(received->find(R"({"ok":{"connected":false,"accounts":[],"host":)"), 0u) << *received;

    *state_->session.lock() = HostSession{"https://192.168.1.20:47900", "t", {3, 7}, nullptr};
    const nlohmann::json signed_in = ok("connection_info");
    EXPECT_EQ(signed_in["connected"], true);
    EXPECT_EQ(signed_in["accounts"], nlohmann::json::array({3, 7}));

    // Clearing the session must also move the generation on by exactly one, besides signing the
    // viewer out.
    const std::uint64_t before = state_->generation.current();
    clear_session(*state_);
    EXPECT_EQ(state_->generation.current(), before + 1);
    EXPECT_EQ(ok("connection_info")["connected"], false);
    EXPECT_FALSE(current_session(*state_));
}

TEST_F(ViewerCommands, StashHandsEachValueOverOnce) {
    const nlohmann::json draft = {{"subject", "Hi"}, {"to", {"a@b"}}};
    const nlohmann::json key = ok("stash_put", {{"value", draft}});
    ASSERT_TRUE(key.is_string());
    EXPECT_EQ(key.get<std::string>().size(), 36u);
    // Null is a value like any other and gets a key of its own; only a missing "value" is refused.
    EXPECT_EQ(ok("stash_put", {{"value", nullptr}}).get<std::string>().size(), 36u);
    EXPECT_EQ(ok("stash_take", {{"key", key}}), draft);
    // The first take removed the value, so a used key now answers like an unknown one: null, not
    // an error.
    EXPECT_EQ(ok("stash_take", {{"key", key}}), nullptr);
    EXPECT_EQ(ok("stash_take", {{"key", "unknown"}}), nullptr);
}

// A full stash pushes out only its oldest value, so a burst of puts never
// loses the value a new window is about to take.
TEST_F(ViewerCommands, AFullStashLetsOnlyItsOldestValueGo) {
    std::vector<std::string> keys;
    // The bound is inclusive, so kCapacity + 1 values go in, numbered 0 to kCapacity. The last put
    // is the one that overflows and pushes out value 0.
    for (std::size_t i = 0; i <= Stash::kCapacity; ++i) {
        keys.push_back(ok("stash_put", {{"value", i}}).get<std::string>());
    }
    EXPECT_EQ(ok("stash_take", {{"key", keys.front()}}), nullptr);
    EXPECT_EQ(ok("stash_take", {{"key", keys.back()}}), Stash::kCapacity);
    // The second oldest value is still there, which shows that the overflow removed one value and
    // no more.
    EXPECT_EQ(ok("stash_take", {{"key", keys[1]}}), 1);
}

TEST_F(ViewerCommands, ArgumentsThatDoNotReadAreRefusedWithTheShellsWords) {
    struct Case {
        const char* name;
        nlohmann::json args;
        std::string error;
    };
    // The last case gives only the start of its message, which is why the check below compares
    // prefixes.
    const Case cases[] = {
        {"stash_put", nlohmann::json::object(),
         "invalid args `value` for command `stash_put`: command stash_put missing required key value"},
        {"stash_take", nlohmann::json::object(),
         "invalid args `key` for command `stash_take`: command stash_take missing required key key"},
        {"stash_take", {{"key", 5}}, "invalid args `key` for command `stash_take`: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.dump());
        const Answer answer = call(c.name, c.args);
        EXPECT_TRUE(answer.taken);
        ASSERT_TRUE(answer.answer && answer.answer->contains("error"));
        EXPECT_EQ((*answer.answer)["error"].get<std::string>().rfind(c.error, 0), 0u) << *answer.answer;
    }
    // The refused put must not have left an entry behind.
    EXPECT_EQ(state_->stash.size(), 0u);
}

}  // namespace
}  // namespace tw::viewer
