#pragma once
// One call of a page command as the command reads it: the values injected by
// the program (the running client, the calling window, the shared state)
// and the JSON arguments, each read with its kind's checks.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "state/app_state.h"
#include "app/desktop.h"
#include "base/error.h"
#include "records/command_args.h"
#include "shellkit/reply.h"

namespace tw::commands {

// The answer of every command whose operation comes with a later part of
// the program.
inline constexpr const char* kNotAvailableText = "This command is not available yet";

class Invocation {
public:
    Invocation(app::Desktop& desktop, std::string name, nlohmann::json args, shell::Reply reply);

    const std::string& name() const { return name_; }
    const shell::Reply& reply() const { return reply_; }

    // Injected `app`: the running client.
    app::Desktop& app() const { return desktop_; }
    // Injected `window`: the label of the window whose page called.
    const std::string& window() const { return reply_.window_label(); }
    // Injected `state`. Throws records::ReadError naming the command and
    // "state" before the normal start has made it.
    std::shared_ptr<state::AppState> state() const;

    // Argument `key` read as T (std::optional<…> for an optional one: missing
    // or null is none). Throws records::ReadError naming the command and the
    // key when it is missing, null where required, of the wrong type or out
    // of range.
    template <class T>
    T arg(std::string_view key) const {
        return records::read_command_arg<T>(args_, name_, key);
    }
    // A required integer argument from `low` to `high`; throws as arg<T>, and
    // also for a value outside the range.
    std::int64_t arg_in_range(std::string_view key, std::int64_t low, std::int64_t high) const {
        return records::read_command_arg_in_range(args_, name_, key, low, high);
    }
    // A required argument of any JSON value (null included).
    nlohmann::json any_arg(std::string_view key) const;

    // Takes the call's turn among its window's searches, which stops the
    // window's older searches; nothing before the mail is open.
    void claim_search_turn();
    // The turn claim_search_turn took, if it took one.
    const std::optional<store::search::SearchTurns::Turn>& search_turn() const { return search_turn_; }

private:
    app::Desktop& desktop_;
    std::string name_;
    nlohmann::json args_;
    shell::Reply reply_;
    std::optional<store::search::SearchTurns::Turn> search_turn_;
};

// A command's result as JSON text: records in their declared key order.
using Result = std::string;

inline Result null_result() { return "null"; }
Result json_result(const nlohmann::json& value);
Result json_result(const nlohmann::ordered_json& value);

// Ends a command whose operation is not part of the program yet.
[[noreturn]] void not_available();

enum class Needs { nothing, state };

// The whole body of a command whose operation comes later: its arguments
// are read all the same (the state when `needs` says so, then each key as
// its kind, in order), so that a call that would not read is refused with
// its reason; a call that reads is answered not_available. The injected
// application and window always read.
template <class... Kinds, class... Keys>
[[noreturn]] void read_then_not_available(Invocation& call, Needs needs, Keys... keys) {
    static_assert(sizeof...(Kinds) == sizeof...(Keys), "one kind for every key");
    if (needs == Needs::state) call.state();
    (call.arg<Kinds>(keys), ...);
    not_available();
}

}  // namespace tw::commands
