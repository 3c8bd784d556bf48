#pragma once
// The named commands a page can call, and the one place where a call is
// read, dispatched and its failures turned into the user's text.
#include <cstddef>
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

// A call of a page that the shell does not serve itself, as the program's
// own dispatcher gets it: the command name, the argument object and the
// reply (which knows the calling window's label).
struct PageCall {
    std::string name;
    nlohmann::json args;
    Reply reply;
};

// Runs on the main thread. True when the program takes the call (and then
// answers it, now or later); false for a name it does not know, which the
// shell then answers with its unknown-command error. May throw like a
// CommandHandler.
using InvokeHandler = std::function<bool(PageCall& call)>;

class CommandRegistry {
public:
    // Registers `name`, replacing an earlier handler of the same name.
    void add(std::string name, CommandHandler handler);
    // The handler of exactly `name` (no case folding), or nullptr.
    const CommandHandler* find(std::string_view name) const;

private:
    std::map<std::string, CommandHandler, std::less<>> handlers_;
};

// How deeply arrays and objects may nest inside one argument's value.
inline constexpr std::size_t kMaxArgumentDepth = 64;

// The answer to a call whose arguments nest deeper than kMaxArgumentDepth.
inline constexpr const char* kTooDeepText = "The request is nested too deeply to be read";

// Reads one message of a page, the JSON text {"cmd": name, "args": {…}}
// ("args" may be absent), and runs the named command of the shell's
// registry with `reply`, else hands it to `invoke` (when given). A message
// whose arguments nest deeper than kMaxArgumentDepth is answered
// kTooDeepText before it is parsed, so that no command ever sees such a
// value. Never throws: unreadable messages, unknown names and exceptions
// from the handlers all answer `reply` with an error text.
void dispatch_message(const CommandRegistry& registry, const InvokeHandler& invoke, std::string_view message,
                      const Reply& reply);

// The shell's answer to a name nobody serves.
std::string unknown_command_text(std::string_view name);

}  // namespace tw::shell
