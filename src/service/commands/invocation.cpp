/*
 * Holds what a command body reads from its call: arguments pass through the records readers
 * together with the command's name, the state is fetched from the client at each request, and
 * results leave as compact JSON text.
 */
#include "service/commands/invocation.h"

#include <utility>

#include "base/json_dump.h"

namespace tw::commands {

Invocation::Invocation(app::Desktop& desktop, std::string name, nlohmann::json args, shell::Reply reply)
    : desktop_(desktop), name_(std::move(name)), args_(std::move(args)), reply_(std::move(reply)) {}

std::shared_ptr<state::AppState> Invocation::state() const {
    std::shared_ptr<state::AppState> state = desktop_.state();
    if (!state) throw records::ReadError(records::invalid_args_text(name_, "state", "the mail is not open yet"));
    return state;
}

void Invocation::claim_search_turn() {
    // Before the mail is open the turn stays empty instead of throwing; the body's own state()
    // call reports that case.
    if (const std::shared_ptr<state::AppState> state = desktop_.state()) search_turn_ = state->searches.begin(window());
}

nlohmann::json Invocation::any_arg(std::string_view key) const {
    return records::read_any_command_arg(args_, name_, key);
}

Result json_result(const nlohmann::json& value) { return dump_json_compact(value); }
Result json_result(const nlohmann::ordered_json& value) { return dump_json_compact(value); }

void not_available() { throw Error(kNotAvailableText); }

}  // namespace tw::commands
