#pragma once
// How many processors this process may run on.

namespace tw {

// The processors of the calling thread's CPU affinity (what taskset, a
// container's cpuset or a service manager allow), at least one; falls back
// to the machine's count when the affinity cannot be read. Threads beyond
// this number only wait for each other.
unsigned usable_processors();

}  // namespace tw
