#include "sync/thread_names.h"

#include <pthread.h>

#include <exception>
#include <system_error>
#include <thread>

#include "base/error.h"

namespace tw::sync {

std::string thread_name(std::string_view prefix, std::int64_t account_id) {
    std::string id = std::to_string(account_id);
    if (id.size() >= max_thread_name) return id.substr(id.size() - max_thread_name);
    const std::size_t room = max_thread_name - id.size();
    return std::string(prefix.substr(0, room)) + id;
}

bool start_named_thread(const std::string& name, std::function<void()> body) {
    const std::string cut = name.substr(0, max_thread_name);
    try {
        std::thread thread([cut, body = std::move(body)] {
            pthread_setname_np(pthread_self(), cut.c_str());
            try {
                body();
            } catch (const std::exception& error) {
                log_diagnostic("thread " + cut + " ended on an error: " + error.what());
            }
        });
        thread.detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace tw::sync
