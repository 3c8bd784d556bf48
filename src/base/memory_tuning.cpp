#include "base/memory_tuning.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>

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

void give_back_freed_memory() {
#if defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer glibc's heap holds nothing of ours, and trimming it
    // from two threads at once races on its lazy start-up and crashes.
    return;
#else
    malloc_trim(0);
#endif
}

void prefer_huge_pages(void* data, std::size_t size) noexcept {
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    const std::uintptr_t end = (start + size) & ~(kHugePageBytes - 1);
    // A few huge pages are not worth splitting the mapping for.
    if (end <= first || end - first < 4 * kHugePageBytes) return;
    ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);  // refused: 4 KiB pages as before
}

}  // namespace tw
