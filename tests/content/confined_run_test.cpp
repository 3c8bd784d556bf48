/*
 * Runs a small helper program under `run_confined` and checks what gets in, what comes out and how
 * each kind of failure is reported. The first input line tells the helper how to behave, and the
 * rest is its data. A result carries an ending, a code and the output, and `success_output` hands
 * the output over only after a clean exit with status 0. The limits are tested from both sides
 * where a run can also succeed.
 */
#include "content/extract/confined_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace tw::content {
namespace {

using Ending = ConfinedResult::Ending;

const ConfinedProgram child{TW_CONFINED_CHILD, {}};

// For runs that are meant to time out; every other run keeps the default
// time-out, so that a slow machine cannot fail it.
ConfinementLimits quick() {
    ConfinementLimits limits;
    limits.time_out = std::chrono::milliseconds(300);
    return limits;
}

TEST(RunConfined, InputReachesTheProgramIntact) {
    // Three million bytes exceed a pipe's usual buffer, so the data has to travel in many pieces.
    // The pattern repeats every 251 bytes, which divides no power-of-two block size, so a lost or
    // swapped block shows up. It includes zero bytes and newlines.
    std::string data(3'000'000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7919) % 251);
    EXPECT_EQ(run_confined(child, "reply 0\n" + data).success_output(), data);
    EXPECT_EQ(run_confined(child, "reply 0\n").success_output(), "");
}

TEST(RunConfined, ProgramGetsOnlyItsStandardDescriptorsAndNoEnvironment) {
    // A descriptor the caller left inheritable must not reach the program.
    const int inheritable = ::open("/dev/null", O_RDONLY);
    // Opened without O_CLOEXEC, so a plain fork and exec would pass it on and a fourth number
    // would appear in the list below.
    ASSERT_GE(inheritable, 0);
    const auto result = run_confined(child, "surroundings\n");
    ::close(inheritable);
    EXPECT_EQ(result.ending, Ending::exited);
    EXPECT_EQ(result.output, "0 1 2; 0");
}

TEST(RunConfined, FaultsEndTheRunWithoutAnAnswer) {
    struct Case {
        std::string label;
        ConfinedProgram program;
        std::string input;
        Ending ending;
        // A signal number for `signalled`, the exit status for `exited`, and 0 after a time-out.
        int code;
    };
    const std::vector<Case> cases{
        {"abort", child, "abort\n", Ending::signalled, SIGABRT},
        {"hang", child, "hang\n", Ending::timed_out, 0},
        {"closes its output, then hangs", child, "linger\n", Ending::timed_out, 0},
        {"exits with a failure", child, "reply 3\nsome output", Ending::exited, 3},
        {"missing program", {"/nonexistent/tanglewick-extract", {}}, "", Ending::exited, 127},
        {"not a program", {"/etc/passwd", {}}, "", Ending::exited, 127},
    };
    for (const auto& c : cases) {
        const bool hangs = c.ending == Ending::timed_out;
        ConfinedResult result = run_confined(c.program, c.input, hangs ? quick() : ConfinementLimits{});
        EXPECT_EQ(result.ending, c.ending) << c.label;
        EXPECT_EQ(result.code, c.code) << c.label;
        // Comes last because it moves from `result`. The "reply 3" row did write output, yet a
        // failed exit yields none.
        EXPECT_EQ(std::move(result).success_output(), std::nullopt) << c.label;
    }
}

TEST(RunConfined, OversizedResultIsRefused) {
    ConfinementLimits small;
    small.max_result_bytes = 1000;
    EXPECT_EQ(run_confined(child, "flood\n", small).ending, Ending::output_too_long);
    // The limit is inclusive: 1001 bytes are refused and 1000 pass.
    EXPECT_EQ(run_confined(child, "reply 0\n" + std::string(1001, 'x'), small).ending, Ending::output_too_long);
    EXPECT_EQ(run_confined(child, "reply 0\n" + std::string(1000, 'x'), small).success_output(),
              std::string(1000, 'x'));
}

TEST(RunConfined, MemoryLimitStopsRunawayAllocation) {
    const std::string one_gib = "allocate " + std::to_string(std::size_t{1} << 30) + "\n";
    ConfinementLimits tight;
    // 256 MiB against a request for 1 GiB: the allocation fails in the helper, which then exits
    // with 1.
    tight.memory_bytes = std::size_t{256} << 20;
    EXPECT_EQ(run_confined(child, one_gib, tight).success_output(), std::nullopt);
    // The same allocation fits under a limit above it (only reserved, never
    // touched beyond two pages).
    ConfinementLimits roomy;
    roomy.memory_bytes = std::size_t{4} << 30;
    EXPECT_EQ(run_confined(child, one_gib, roomy).success_output(), "allocated");
}

TEST(RunConfined, CpuLimitStopsABusyProgramBeforeTheTimeOut) {
    ConfinementLimits limits;
    limits.cpu_seconds = 1;
    // Far beyond the one CPU second, so a time-out cannot be what ends the run.
    limits.time_out = std::chrono::minutes(2);
    const auto result = run_confined(child, "spin\n", limits);
    EXPECT_EQ(result.ending, Ending::signalled);
    EXPECT_EQ(result.code, SIGKILL);
}

}  // namespace
}  // namespace tw::content
