#pragma once
// Work that splits into independent items, spread over a few threads.
#include <cstddef>
#include <functional>

namespace tw {

class WorkerPool;

// Runs body(i) once for every i in [0, count), on at most `threads` threads
// (the caller's among them), and returns when all are done. When bodies
// throw, the rest still run and the first exception is rethrown at the end.
void parallel_for(std::size_t count, std::size_t threads, const std::function<void(std::size_t)>& body);

// The same on the caller's thread and the threads of `helpers`. The caller
// takes items as well and never waits for a helper that has not started, so
// it may itself be one of the pool's tasks, even with every thread busy.
void parallel_for(WorkerPool& helpers, std::size_t count, const std::function<void(std::size_t)>& body);

}  // namespace tw
