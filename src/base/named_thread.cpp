#include "base/named_thread.h"

#include <pthread.h>

#include <exception>
#include <system_error>
#include <thread>

#include "base/error.h"

namespace tw {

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

}  // namespace tw
