#include "store/store_status.h"

#include <mutex>

namespace tw::store {
namespace {

struct Status {
    std::mutex lock;
    std::string text;
};

// Process-wide by design: the unlock window and the settings read what the
// start-up and the workers set.
Status& status() {
    static Status instance;
    return instance;
}

}  // namespace

void set_store_status(std::string text) {
    auto& s = status();
    std::lock_guard guard(s.lock);
    s.text = std::move(text);
}

std::string store_status() {
    auto& s = status();
    std::lock_guard guard(s.lock);
    return s.text.empty() ? "on" : s.text;
}

}  // namespace tw::store
