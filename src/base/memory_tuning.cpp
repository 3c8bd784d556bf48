#include "base/memory_tuning.h"

#include <malloc.h>

namespace tw {

namespace {
constexpr int large_buffer_bytes = 1 << 20;
}  // namespace

void return_large_buffers_to_the_system() {
    // Setting the bar also fixes it: it no longer follows the frees.
    mallopt(M_MMAP_THRESHOLD, large_buffer_bytes);
}

}  // namespace tw
