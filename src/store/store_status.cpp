#include "store/store_status.h"

#include "base/guarded.h"

namespace tw::store {
namespace {

// Process-wide by design: the unlock window and the settings read what the
// start-up and the workers set.
Guarded<std::string>& status() {
    static Guarded<std::string> instance;
    return instance;
}

}  // namespace

void set_store_status(std::string text) { status().set(std::move(text)); }

std::string store_status() {
    std::string text = status().get();
    return text.empty() ? "on" : text;
}

}  // namespace tw::store
