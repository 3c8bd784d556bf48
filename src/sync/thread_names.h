#pragma once
// Named background threads. Linux keeps 15 characters of a thread's name,
// so a long account id eats into the prefix rather than being cut off.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tw::sync {

inline constexpr std::size_t max_thread_name = 15;

// prefix + the id in decimal; when longer than 15 characters the prefix is
// shortened from its end, and an id longer than 15 digits keeps its last 15.
std::string thread_name(std::string_view prefix, std::int64_t account_id);

// Starts a detached thread under that name (cut to 15 characters) running
// `body`. False when the system cannot start a thread; `body` then never runs.
bool start_named_thread(const std::string& name, std::function<void()> body);

}  // namespace tw::sync
