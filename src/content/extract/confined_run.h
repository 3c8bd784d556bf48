#pragma once
// Runs a helper program on untrusted input in a process of its own, under
// resource limits, so that a crash, a hang or runaway memory in a document
// library cannot take the mail client down or hold it up.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::content {

struct ConfinementLimits {
    std::chrono::milliseconds time_out{30'000};  // wall clock, then the child is killed
    unsigned long cpu_seconds = 20;              // the kernel kills the child after this
    std::size_t memory_bytes = std::size_t{1} << 30;  // address space
    std::size_t max_result_bytes = std::size_t{64} << 20;  // standard output
};

struct ConfinedProgram {
    std::filesystem::path path;          // absolute; run as it is, no search
    std::vector<std::string> arguments;  // after the program's own name
};

// How a confined run ended.
struct ConfinedResult {
    enum class Ending { exited, signalled, timed_out, output_too_long, not_started };
    Ending ending = Ending::not_started;
    int code = 0;        // the exit status or the signal's number
    std::string output;  // standard output, when the run ended by itself

    // The output of a run that exited with status 0; nothing otherwise.
    std::optional<std::string> success_output() &&;
};

// Starts `program` (fork and exec) with `input` as its standard input (an
// in-memory file, so neither side waits for the other), standard error on
// /dev/null, no environment, no other open files, no core dump and the CPU
// and address-space limits of `limits`. Kills it when it runs past the
// time-out or writes more than the output limit. Never throws for anything
// the child does.
ConfinedResult run_confined(const ConfinedProgram& program, std::string_view input,
                            const ConfinementLimits& limits = {});

}  // namespace tw::content
