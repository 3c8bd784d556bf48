#pragma once
// Detached background threads under a name the system shows. Linux keeps 15
// characters of a thread's name.
#include <cstddef>
#include <functional>
#include <string>

namespace tw {

inline constexpr std::size_t max_thread_name = 15;

// Starts a detached thread under that name (cut to 15 characters) running
// `body`; an exception leaving `body` ends the thread with a diagnostic.
// False when the system cannot start a thread; `body` then never runs.
bool start_named_thread(const std::string& name, std::function<void()> body);

}  // namespace tw
