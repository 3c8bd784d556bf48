#pragma once
// The wall clock as the database keeps it: whole seconds since 1970 (UTC).
#include <chrono>
#include <cstdint>

namespace tw {

// Seconds since 1970-01-01 00:00 UTC by the system clock; never throws.
inline std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace tw
