#pragma once
// The unlock state: one process-wide text that the unlock window polls while
// the store is locked or its database is being encrypted ("unlock",
// "encrypting", "failed: <error>"); empty until the window opens.
#include <string>

namespace tw::store {

void set_unlock_state(std::string text);

// A copy of the state, possibly empty.
std::string unlock_state();

}  // namespace tw::store
