#include "shellkit/command_registry.h"

#include <exception>
#include <optional>
#include <utility>

#include "base/error.h"

namespace tw::shell {
namespace {

struct Call {
    std::string name;
    nlohmann::json args;
};

constexpr const char* kUnreadableText = "The request could not be read";
constexpr const char* kGenericFailureText = "Something went wrong";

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

void run_handler(const CommandHandler& handler, const Call& call, const Reply& reply) {
    try {
        handler(call.args, reply);
    } catch (const Error& e) {
        reply.reject(e.message());
    } catch (const std::exception& e) {
        log_diagnostic("command " + call.name + " failed: " + e.what());
        reply.reject(kGenericFailureText);
    } catch (...) {
        log_diagnostic("command " + call.name + " failed");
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

void dispatch_message(const CommandRegistry& registry, std::string_view message, const Reply& reply) {
    std::optional<Call> call = read_call(message);
    if (!call) {
        reply.reject(kUnreadableText);
        return;
    }
    const CommandHandler* handler = registry.find(call->name);
    if (handler == nullptr) {
        reply.reject("Unknown command: " + call->name);
        return;
    }
    run_handler(*handler, *call, reply);
}

}  // namespace tw::shell
