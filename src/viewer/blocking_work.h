#pragma once
// File work of a command, run on the platform's blocking threads while the
// command's task waits for it, so that a slow disk never holds a thread
// the other commands need.
#include <exception>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

#include "base/error.h"
#include "viewer/viewer_platform.h"

namespace tw::viewer {

inline constexpr const char* kBackgroundTaskFailedText = "background task failed";

// Runs `work` on the blocking threads and answers its value. A tw::Error it
// throws passes through with its text; any other end (another exception,
// or the work dropped unrun because the program is closing) throws Error
// "background task failed".
template <class Work>
auto run_blocking(ViewerPlatform& platform, Work work) -> std::invoke_result_t<Work&> {
    using Value = std::invoke_result_t<Work&>;
    auto promise = std::make_shared<std::promise<Value>>();
    std::future<Value> done = promise->get_future();
    platform.spawn_blocking([promise, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<Value>) {
                work();
                promise->set_value();
            } else {
                promise->set_value(work());
            }
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    try {
        return done.get();
    } catch (const Error&) {
        throw;
    } catch (...) {
        throw Error(kBackgroundTaskFailedText);
    }
}

}  // namespace tw::viewer
