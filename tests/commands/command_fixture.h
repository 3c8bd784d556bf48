#pragma once
// Calling the desktop commands as the shell hands them over, and waiting for
// their answers with the main loop running (some finish there).
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/desktop_fixture.h"
#include "shellkit/command_registry.h"

namespace tw::test {

class CommandFixture : public DesktopFixture {
protected:
    struct Pending {
        std::mutex mutex;
        std::optional<std::string> text;
        std::atomic<bool> answered{false};
        std::thread::id answered_on;
        bool taken = false;
        bool answered_at_once = false;  // before the dispatcher returned
        nlohmann::json args_after;      // the call's arguments once the dispatcher returned
    };

    // A reply from `window` whose answer lands in `pending`.
    static shell::Reply reply_into(const std::shared_ptr<Pending>& pending, const std::string& window) {
        return shell::Reply(window, [pending](std::string text) {
            std::lock_guard lock(pending->mutex);
            pending->text = std::move(text);
            pending->answered_on = std::this_thread::get_id();
            pending->answered = true;
        });
    }

    // Hands the call to the dispatcher as the shell would, from `window`.
    std::shared_ptr<Pending> dispatch(const std::string& name, const nlohmann::json& args,
                                      const std::string& window = "main") {
        auto pending = std::make_shared<Pending>();
        shell::Reply reply = reply_into(pending, window);
        shell::PageCall call{name, args, reply};
        pending->taken = commands::invoke_handler(*desktop_, call);
        pending->answered_at_once = pending->answered.load();
        pending->args_after = call.args;
        return pending;
    }

    // The answer as the page gets it: {"ok": …} or {"error": "…"}.
    static nlohmann::json answer_of(Pending& pending) {
        if (!iterate_until([&] { return pending.answered.load(); })) return {{"test", "no answer"}};
        std::lock_guard lock(pending.mutex);
        return nlohmann::json::parse(*pending.text);
    }

    nlohmann::json run(const std::string& name, const nlohmann::json& args = nlohmann::json::object(),
                       const std::string& window = "main") {
        return answer_of(*dispatch(name, args, window));
    }

    // The answer to a page's message as its text arrives, read by the shell
    // and then handed to the dispatcher.
    nlohmann::json run_message(const std::string& message, const std::string& window = "main") {
        auto pending = std::make_shared<Pending>();
        const shell::InvokeHandler invoke = [this](shell::PageCall& call) {
            return commands::invoke_handler(*desktop_, call);
        };
        shell::dispatch_message(shell::CommandRegistry{}, invoke, message, reply_into(pending, window));
        return answer_of(*pending);
    }

    static nlohmann::json error(const std::string& text) { return {{"error", text}}; }
    static nlohmann::json ok(const nlohmann::json& value) { return {{"ok", value}}; }
};

}  // namespace tw::test
