#include "store/unlock_state.h"

#include "base/guarded.h"

namespace tw::store {
namespace {

// Process-wide by design: set by the start-up and the workers, read by the
// unlock window's polling.
Guarded<std::string>& state() {
    static Guarded<std::string> instance;
    return instance;
}

}  // namespace

void set_unlock_state(std::string text) { state().set(std::move(text)); }

std::string unlock_state() { return state().get(); }

}  // namespace tw::store
