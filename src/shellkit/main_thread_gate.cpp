#include "shellkit/main_thread_gate.h"

#include <utility>

#include "shellkit/main_thread.h"

namespace tw::shell {

bool MainThreadGate::post(std::function<void()> job) {
    if (!open_->load()) return false;
    post_to_main_thread([open = open_, job = std::move(job)] {
        if (open->load()) job();
    });
    return true;
}

void MainThreadGate::run(std::function<void()> job, const std::string& closing_text) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    const bool posted = post([job = std::move(job), done] {
        try {
            job();
            done->set_value();
        } catch (...) {
            done->set_exception(std::current_exception());
        }
    });
    if (!posted) throw Error(closing_text);
    try {
        finished.get();
    } catch (const std::future_error&) {
        throw Error(closing_text);  // dropped unrun as the program closed
    }
}

}  // namespace tw::shell
