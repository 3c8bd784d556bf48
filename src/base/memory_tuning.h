#pragma once
// How the program's allocator treats large buffers and freed memory.
#include <cstddef>

namespace tw {

// Buffers of a megabyte or more (whole messages, sealed files) are mapped
// on their own and given back to the system when freed. Left to itself, the
// allocator raises that bar after each large free, so that a few big
// messages leave tens of megabytes behind in every thread's heap. Threads
// share kHeaps heaps instead of one each (up to eight per processor), so
// that what one command thread freed serves the next one instead of
// staying in a heap of its own. Freed memory at the top of a heap stays
// there for the next allocations up to kKeptFreeBytes instead of going
// back to the system at every free: a download allocates and frees each
// batch's messages and summaries, and pages handed back come back as fresh
// ones, each faulted in and cleared again, which cost a fifth of the
// download's processor time. A batch is a few megabytes, so a few batches'
// worth is kept; keeping more only adds freed memory to the download's
// peak. give_back_freed_memory hands it back
// when the work is over. Call once, at the start of the program, before
// threads start.
void tune_allocator();
inline constexpr int kHeaps = 2;
inline constexpr std::size_t kKeptFreeBytes = std::size_t{16} << 20;

// Hands the whole free pages of every heap back to the system. Costs a
// walk over the heaps: for after work that freed megabytes, not per call.
void give_back_freed_memory();

// A command answer at least this long leaves that much and more freed
// behind it (its rows, their JSON): worth giving back afterwards.
inline constexpr std::size_t kLargeAnswerBytes = std::size_t{1} << 20;

// Asks for huge pages under the whole 2 MiB blocks of a buffer of tens of
// megabytes that is about to be filled for the first time (a message file
// read whole). Such a buffer is mapped afresh, and faulting it in 4 KiB at
// a time costs more than everything done with its bytes afterwards; with
// huge pages one fault covers 512 of them. Only a hint: smaller buffers,
// and systems without transparent huge pages, are left as they are.
void prefer_huge_pages(void* data, std::size_t size) noexcept;
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

}  // namespace tw
