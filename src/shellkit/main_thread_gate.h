#pragma once
// Work that task threads hand to the main thread while the program is
// open. Once closed, nothing more runs there: a job posted later is
// dropped, and a task waiting for a job's answer is released with the
// closing answer instead of waiting for ever.
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "base/error.h"

namespace tw::shell {

class MainThreadGate {
public:
    // Queues `job` for the main thread unless closed; false when it will
    // not run. A job queued before close() that has not run yet never runs.
    bool post(std::function<void()> job);

    // Runs `job` on the main thread and waits for it; what it throws is
    // thrown here. Throws Error(`closing_text`) when the program closed
    // before it ran.
    void run(std::function<void()> job, const std::string& closing_text);

    // Calls `show` on the main thread with a callback that takes the
    // answer, and waits for that answer: a dialog's. Value{} when the
    // program closed before it was shown or answered.
    template <class Value, class Show>
    Value wait_for_answer(Show show) {
        auto answer = std::make_shared<std::promise<Value>>();
        std::future<Value> chosen = answer->get_future();
        const bool posted = post([show = std::move(show), answer] {
            show([answer](Value value) { answer->set_value(std::move(value)); });
        });
        if (!posted) return Value{};
        try {
            return chosen.get();
        } catch (const std::future_error&) {
            return Value{};  // dropped unshown as the program closed
        }
    }

    void close() { open_->store(false); }
    bool open() const { return open_->load(); }

private:
    const std::shared_ptr<std::atomic<bool>> open_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace tw::shell
