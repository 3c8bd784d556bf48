#pragma once
// Handing work to the thread that runs the GLib main loop, where every
// window and web-view call must happen.
#include <functional>

namespace tw::shell {

// Queues `job` to run once on the main loop's thread, from any thread. Never
// runs it on the caller's stack, even when called on the main thread; a job
// that throws is logged and dropped. Jobs queued after the loop has stopped
// for good never run.
void post_to_main_thread(std::function<void()> job);

}  // namespace tw::shell
