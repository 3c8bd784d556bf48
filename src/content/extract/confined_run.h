#pragma once
// Runs work on untrusted input in a child process, so that a crash, a hang
// or runaway memory in a document library cannot take the program down.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace tw::content {

struct ConfinementLimits {
    std::chrono::milliseconds time_out{30'000};  // wall clock, then the child is killed
    unsigned long cpu_seconds = 20;              // the kernel stops the child after this
    std::size_t memory_bytes = std::size_t{1} << 30;  // address space (not under sanitizers)
    std::size_t max_result_bytes = std::size_t{64} << 20;
};

// Runs `work` in a forked child under `limits` and gives its result; nothing
// when the work gives nothing, throws, crashes, is killed by a limit or
// times out. The child never returns into the caller's code.
std::optional<std::string> run_confined(const std::function<std::optional<std::string>()>& work,
                                        const ConfinementLimits& limits = {});

}  // namespace tw::content
