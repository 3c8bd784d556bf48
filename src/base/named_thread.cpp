#include "base/named_thread.h"

#include <pthread.h>

#include <exception>
#include <system_error>

#include "base/error.h"

namespace tw {

void name_this_thread(const std::string& name) {
    pthread_setname_np(pthread_self(), name.substr(0, max_thread_name).c_str());
}

std::optional<std::thread> start_joinable_named_thread(const std::string& name, std::function<void()> body) {
    const std::string cut = name.substr(0, max_thread_name);
    try {
        return std::thread([cut, body = std::move(body)] {
            pthread_setname_np(pthread_self(), cut.c_str());
            try {
                body();
            } catch (const std::exception& error) {
                log_diagnostic("thread " + cut + " ended on an error: " + error.what());
            }
        });
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

bool start_named_thread(const std::string& name, std::function<void()> body) {
    std::optional<std::thread> thread = start_joinable_named_thread(name, std::move(body));
    if (!thread) return false;
    thread->detach();
    return true;
}

std::optional<OwnedThread> OwnedThread::start(const std::string& name, std::function<void()> body) {
    auto finished = std::make_shared<std::atomic<bool>>(false);
    // Set however the body ends: start_joinable_named_thread catches what it throws.
    struct MarkFinished {
        std::shared_ptr<std::atomic<bool>> flag;
        ~MarkFinished() { flag->store(true); }
    };
    std::optional<std::thread> thread =
        start_joinable_named_thread(name, [finished, body = std::move(body)] {
            const MarkFinished mark{finished};
            body();
        });
    if (!thread) return std::nullopt;
    return OwnedThread(std::move(*thread), std::move(finished));
}

}  // namespace tw
