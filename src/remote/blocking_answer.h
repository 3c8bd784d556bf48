#pragma once
// A route's blocking work (database, files) moved to the blocking pool, its
// Reply the request's answer.
#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "base/error.h"
#include "remote/replies.h"
#include "remote/routes.h"

namespace tw::remote {

// Runs `work` on the pool and answers its Reply. Work that throws answers
// 500 kHostProblemText, its reason logged under `what`; work the pool does
// not take answers the same, once the Responder it held is gone.
template <class Work>
void answer_from_pool(const std::function<void(std::function<void()>)>& blocking, std::string what,
                      Responder respond, Work work) {
    auto task = [what, respond, work = std::move(work)]() mutable {
        try {
            respond.answer(work());
        } catch (const std::exception& error) {
            log_diagnostic(what + " failed: " + error.what());
            respond.answer(error_reply(500, kHostProblemText));
        } catch (...) {
            log_diagnostic(what + " failed");
            respond.answer(error_reply(500, kHostProblemText));
        }
    };
    try {
        blocking(std::move(task));
    } catch (const std::exception& error) {
        log_diagnostic(what + " not started: " + error.what());
    }
}

}  // namespace tw::remote
