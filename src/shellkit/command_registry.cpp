#include "shellkit/command_registry.h"

#include <exception>
#include <optional>
#include <utility>

#include "base/error.h"
#include "base/json_text.h"

namespace tw::shell {
namespace {

struct Call {
    std::string name;
    nlohmann::json args;
};

constexpr const char* kUnreadableText = "The request could not be read";
constexpr const char* kGenericFailureText = "Something went wrong";

// The call object and its argument object hold every argument value.
constexpr std::size_t kEnvelopeDepth = 2;

std::optional<Call> read_call(std::string_view message) {
    nlohmann::json parsed = nlohmann::json::parse(message, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    auto cmd = parsed.find("cmd");
    if (cmd == parsed.end() || !cmd->is_string()) return std::nullopt;
    auto args = parsed.find("args");
    Call call{cmd->get<std::string>(), nlohmann::json::object()};
    if (args != parsed.end() && !args->is_null()) {
        if (!args->is_object()) return std::nullopt;
        call.args = std::move(*args);
    }
    return call;
}

// Runs `body`; whatever it throws answers `reply` instead.
template <class Body>
void answer_failures(const std::string& name, const Reply& reply, Body&& body) {
    try {
        body();
    } catch (const Error& e) {
        reply.reject(e.message());
    } catch (const std::exception& e) {
        log_diagnostic("command " + name + " failed: " + e.what());
        reply.reject(kGenericFailureText);
    } catch (...) {
        log_diagnostic("command " + name + " failed");
        reply.reject(kGenericFailureText);
    }
}

}  // namespace

void CommandRegistry::add(std::string name, CommandHandler handler) {
    handlers_.insert_or_assign(std::move(name), std::move(handler));
}

const CommandHandler* CommandRegistry::find(std::string_view name) const {
    auto it = handlers_.find(name);
    return it == handlers_.end() ? nullptr : &it->second;
}

std::string unknown_command_text(std::string_view name) { return "Unknown command: " + std::string(name); }

void dispatch_message(const CommandRegistry& registry, const InvokeHandler& invoke, std::string_view message,
                      const Reply& reply) {
    // Commands copy, compare and write their arguments recursively: a value
    // nested without bound would overflow the stack of whichever thread
    // handles it, so it never gets past here.
    if (json_nests_deeper_than(message, kEnvelopeDepth + kMaxArgumentDepth)) {
        reply.reject(kTooDeepText);
        return;
    }
    std::optional<Call> call = read_call(message);
    if (!call) {
        reply.reject(kUnreadableText);
        return;
    }
    if (const CommandHandler* handler = registry.find(call->name)) {
        answer_failures(call->name, reply, [&] { (*handler)(call->args, reply); });
        return;
    }
    bool taken = false;
    if (invoke) {
        PageCall page_call{call->name, std::move(call->args), reply};
        answer_failures(call->name, reply, [&] { taken = invoke(page_call); });
    }
    if (!taken) reply.reject(unknown_command_text(call->name));
}

}  // namespace tw::shell
