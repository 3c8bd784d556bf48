#pragma once
// The answer to one call from a page. Copies share one answer: the first
// resolve or reject wins and later ones are ignored, so a command can hand
// its reply to another thread and answer from there.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tw::shell {

class Reply {
public:
    // Receives the answer as the JSON text {"ok": …} or {"error": "…"};
    // called exactly once, on whichever thread answered.
    using Deliver = std::function<void(std::string answer_json)>;

    Reply(std::string window_label, Deliver deliver);

    // Answers {"ok": result}. Text that is not valid UTF-8 is replaced, never
    // thrown about. No effect after the first answer.
    void resolve(const nlohmann::json& result) const;
    // The same for a result already written as JSON text, whose keys keep
    // the writer's order (records with declared fields).
    void resolve_json(std::string_view result_json) const;
    // Answers {"error": text}, the user's text shown unchanged by the page.
    // No effect after the first answer.
    void reject(const std::string& text) const;

    bool answered() const;
    // The label of the window whose page made the call.
    const std::string& window_label() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// The text a page receives when every copy of a reply is dropped unanswered.
inline constexpr const char* kDroppedReplyText = "The command ended without an answer";

}  // namespace tw::shell
