#pragma once
// Names of the sync threads. Linux keeps 15 characters of a thread's name,
// so a long account id eats into the prefix rather than being cut off.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/named_thread.h"

namespace tw::sync {

// prefix + the id in decimal; when longer than 15 characters the prefix is
// shortened from its end, and an id longer than 15 digits keeps its last 15.
std::string thread_name(std::string_view prefix, std::int64_t account_id);

}  // namespace tw::sync
