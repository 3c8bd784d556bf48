#pragma once
// The store status: one process-wide text telling the settings and the
// recovery status how far the store's encryption is ("on", "encrypting 40%",
// "off: <error>" ...). Every access copies or replaces the whole text under
// its own lock.
#include <string>

namespace tw::store {

void set_store_status(std::string text);

// A copy of the status; before anything set it, "on".
std::string store_status();

}  // namespace tw::store
