#pragma once
// The named commands a page can call, and the one place where a call is
// read, dispatched and its failures turned into the user's text.
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shellkit/reply.h"

namespace tw::shell {

// Runs on the main thread. It answers through `reply` now or later, from any
// thread; it may throw instead (tw::Error's message reaches the page).
using CommandHandler = std::function<void(const nlohmann::json& args, Reply reply)>;

class CommandRegistry {
public:
    // Registers `name`, replacing an earlier handler of the same name.
    void add(std::string name, CommandHandler handler);
    // The handler of exactly `name` (no case folding), or nullptr.
    const CommandHandler* find(std::string_view name) const;

private:
    std::map<std::string, CommandHandler, std::less<>> handlers_;
};

// Reads one message of a page, the JSON text {"cmd": name, "args": {…}}
// ("args" may be absent), and runs the named command with `reply`. Never
// throws: unreadable messages, unknown names and exceptions from the
// handler all answer `reply` with an error text.
void dispatch_message(const CommandRegistry& registry, std::string_view message, const Reply& reply);

}  // namespace tw::shell
