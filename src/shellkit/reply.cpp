#include "shellkit/reply.h"

#include <atomic>
#include <exception>
#include <utility>

#include "base/error.h"
#include "base/json_dump.h"

namespace tw::shell {

struct Reply::State {
    std::string label;
    Deliver deliver;
    std::atomic<bool> answered{false};

    State(std::string window_label, Deliver d) : label(std::move(window_label)), deliver(std::move(d)) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // A page's promise must never hang: the last copy going away unanswered
    // answers with an error instead.
    ~State() {
        if (!answered.load()) answer(error_json(kDroppedReplyText));
    }

    void answer(const std::string& text) noexcept {
        if (answered.exchange(true)) return;
        try {
            deliver(text);
        } catch (const std::exception& e) {
            log_diagnostic(std::string("a reply could not be delivered: ") + e.what());
        }
    }

    static std::string error_json(const std::string& text) {
        nlohmann::json body = {{"error", text}};
        return dump_json_compact(body);
    }
};

Reply::Reply(std::string window_label, Deliver deliver)
    : state_(std::make_shared<State>(std::move(window_label), std::move(deliver))) {}

void Reply::resolve(const nlohmann::json& result) const {
    if (state_->answered.load()) return;
    nlohmann::json body = nlohmann::json::object();
    body["ok"] = result;
    state_->answer(dump_json_compact(body));
}

void Reply::resolve_json(std::string_view result_json) const {
    if (state_->answered.load()) return;
    state_->answer("{\"ok\":" + std::string(result_json) + "}");
}

void Reply::reject(const std::string& text) const { state_->answer(State::error_json(text)); }

bool Reply::answered() const { return state_->answered.load(); }

const std::string& Reply::window_label() const { return state_->label; }

}  // namespace tw::shell
