#pragma once
// How the program's allocator treats large buffers.

namespace tw {

// Buffers of a megabyte or more (whole messages, sealed files) are mapped
// on their own and given back to the system when freed. Left to itself, the
// allocator raises that bar after each large free, so that a few big
// messages leave tens of megabytes behind in every thread's heap. Call once,
// at the start of the program, before threads start.
void return_large_buffers_to_the_system();

}  // namespace tw
