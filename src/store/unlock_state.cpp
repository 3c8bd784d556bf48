#include "store/unlock_state.h"

#include <mutex>

namespace tw::store {
namespace {

struct State {
    std::mutex lock;
    std::string text;
};

// Process-wide by design: set by the start-up and the workers, read by the
// unlock window's polling.
State& state() {
    static State instance;
    return instance;
}

}  // namespace

void set_unlock_state(std::string text) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.text = std::move(text);
}

std::string unlock_state() {
    auto& s = state();
    std::lock_guard guard(s.lock);
    return s.text;
}

}  // namespace tw::store
