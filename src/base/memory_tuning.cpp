#include "base/memory_tuning.h"

#include <malloc.h>

namespace tw {

namespace {
constexpr int large_buffer_bytes = 1 << 20;
}  // namespace

void tune_allocator() {
    // Setting the bar also fixes it: it no longer follows the frees.
    mallopt(M_MMAP_THRESHOLD, large_buffer_bytes);
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(kKeptFreeBytes));
    mallopt(M_ARENA_MAX, kHeaps);
}

void give_back_freed_memory() { malloc_trim(0); }

}  // namespace tw
