/*
 * Keeps header lines in order, makes sure a request gets one reply, and supplies handlers that
 * refuse with 401. Copies of a Responder share one Once, whose flag lets the first answer through
 * to the send function and drops the rest. If no copy answers, the destructor of that Once sends a
 * 500.
 */
#include "remote/routes.h"

#include <atomic>
#include <utility>

#include "remote/replies.h"

namespace tw::remote {

namespace {

bool same_ascii_case_blind(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

void Headers::add(std::string name, std::string value) { lines_.emplace_back(std::move(name), std::move(value)); }

std::optional<std::string_view> Headers::first(std::string_view name) const {
    for (const auto& [key, value] : lines_) {
        // The view points into lines_ and must not be used after an add, which may move the
        // strings.
        if (same_ascii_case_blind(key, name)) return std::string_view(value);
    }
    return std::nullopt;
}

// Held by every copy of a Responder; the last copy to go answers for a
// request nobody answered.
struct Responder::Once {
    Send send;
    std::atomic<bool> answered{false};

    explicit Once(Send s) : send(std::move(s)) {}
    ~Once() {
        if (!answered.exchange(true)) send(error_reply(500, kHostProblemText));
    }
    void answer(Reply reply) {
        // exchange sets the flag and returns its old value in one step, so of two threads
        // answering together only one sees false and sends.
        if (!answered.exchange(true)) send(std::move(reply));
    }
};

Responder::Responder(Send send) : once_(std::make_shared<Once>(std::move(send))) {}

void Responder::answer(Reply reply) const { once_->answer(std::move(reply)); }

BodyStart RouteHandlers::open_body(const Request&, std::uint64_t) { return error_reply(401, "signed-out"); }

namespace {

class SignedOutHandlers final : public RouteHandlers {
public:
    bool session_alive(std::string_view) override { return false; }
    void handle(Request, Responder respond) override { respond.answer(error_reply(401, "signed-out")); }
};

}  // namespace

std::shared_ptr<RouteHandlers> signed_out_handlers() { return std::make_shared<SignedOutHandlers>(); }

}  // namespace tw::remote
