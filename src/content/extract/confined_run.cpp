#include "content/extract/confined_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

namespace tw::content {
namespace {

using Clock = std::chrono::steady_clock;

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// Moves a descriptor above 0, 1 and 2, so that setting up the child's
// standard descriptors cannot overwrite one of its sources (a program started
// with a standard descriptor closed hands out those numbers first).
void lift_above_standard(Fd& fd) {
    if (!fd.valid() || fd.get() > STDERR_FILENO) return;
    fd.reset(::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// An unnamed in-memory file holding `input`, read from its start.
Fd input_file(std::string_view input) {
    Fd fd(::memfd_create("tanglewick-extract-input", MFD_CLOEXEC));
    lift_above_standard(fd);
    if (fd.valid() && (!write_all(fd.get(), input) || ::lseek(fd.get(), 0, SEEK_SET) != 0)) fd.reset();
    return fd;
}

// Everything the child needs, made before the fork: between fork and exec a
// copy of a multi-threaded process may only make plain system calls.
struct ChildPlan {
    std::string path;
    std::vector<std::string> argument_texts;
    std::vector<char*> argv;
    int input = -1;
    int output = -1;
    int error = -1;
    rlim_t cpu_seconds = 0;
    rlim_t memory_bytes = 0;
};

void set_limit(int resource, rlim_t value) {
    const rlimit limit{value, value};
    ::setrlimit(resource, &limit);
}

// `fd` as the child's descriptor `target`, open across the exec.
bool install_as(int fd, int target) {
    if (fd == target) return ::fcntl(fd, F_SETFD, 0) == 0;
    return ::dup2(fd, target) == target;
}

[[noreturn]] void become_program(const ChildPlan& plan) noexcept {
    if (!install_as(plan.input, STDIN_FILENO) || !install_as(plan.output, STDOUT_FILENO) ||
        !install_as(plan.error, STDERR_FILENO)) {
        ::_exit(127);
    }
    ::close_range(STDERR_FILENO + 1, ~0U, 0);
    set_limit(RLIMIT_CORE, 0);
    set_limit(RLIMIT_CPU, plan.cpu_seconds);
    set_limit(RLIMIT_AS, plan.memory_bytes);
    char* const no_environment[] = {nullptr};
    ::execve(plan.path.c_str(), plan.argv.data(), no_environment);
    ::_exit(127);
}

ChildPlan plan_for(const ConfinedProgram& program, const ConfinementLimits& limits) {
    ChildPlan plan;
    plan.path = program.path.string();
    plan.argument_texts.push_back(program.path.filename().string());
    plan.argument_texts.insert(plan.argument_texts.end(), program.arguments.begin(), program.arguments.end());
    for (std::string& text : plan.argument_texts) plan.argv.push_back(text.data());
    plan.argv.push_back(nullptr);
    plan.cpu_seconds = static_cast<rlim_t>(limits.cpu_seconds);
    plan.memory_bytes = static_cast<rlim_t>(limits.memory_bytes);
    return plan;
}

enum class ReadEnd { closed, timed_out, too_long };

int milliseconds_until(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1'000'000));
}

// Reads the child's output until it closes the pipe, the deadline passes or
// the output grows past `max_bytes`.
ReadEnd read_until_closed(int fd, Clock::time_point deadline, std::size_t max_bytes, std::string& out) {
    char buffer[65536];
    while (true) {
        const int wait = milliseconds_until(deadline);
        if (wait == 0) return ReadEnd::timed_out;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, wait);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) continue;
        const ssize_t n = ready < 0 ? -1 : ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return ReadEnd::closed;
        out.append(buffer, static_cast<std::size_t>(n));
        if (out.size() > max_bytes) return ReadEnd::too_long;
    }
}

// Whether the child ends by the deadline (it may close its output early and
// linger). Without a process descriptor the wait is left to waitpid.
bool ends_by(int pidfd, Clock::time_point deadline) {
    if (pidfd < 0) return true;
    while (true) {
        pollfd p{pidfd, POLLIN, 0};
        const int ready = ::poll(&p, 1, milliseconds_until(deadline));
        if (ready < 0 && errno == EINTR) continue;
        return ready != 0;
    }
}

// A descriptor that becomes readable when the child ends. (This C library's
// own wrapper lacks C linkage in C++, hence the plain system call.)
Fd process_descriptor(pid_t pid) { return Fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))); }

int reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return 0;
    }
    return status;
}

ConfinedResult ending_of(int status, std::string output) {
    ConfinedResult result;
    if (WIFEXITED(status)) {
        result.ending = ConfinedResult::Ending::exited;
        result.code = WEXITSTATUS(status);
    } else {
        result.ending = ConfinedResult::Ending::signalled;
        result.code = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    result.output = std::move(output);
    return result;
}

}  // namespace

std::optional<std::string> ConfinedResult::success_output() && {
    if (ending != Ending::exited || code != 0) return std::nullopt;
    return std::move(output);
}

ConfinedResult run_confined(const ConfinedProgram& program, std::string_view input, const ConfinementLimits& limits) {
    Fd input_fd = input_file(input);
    int pipe_fds[2];
    if (!input_fd.valid() || ::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        log_diagnostic("cannot prepare the input of a confined task");
        return {};
    }
    Fd read_end(pipe_fds[0]);
    Fd write_end(pipe_fds[1]);
    Fd null_fd(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    lift_above_standard(write_end);
    lift_above_standard(null_fd);
    ChildPlan plan = plan_for(program, limits);
    plan.input = input_fd.get();
    plan.output = write_end.get();
    plan.error = null_fd.get();
    if (!write_end.valid() || !null_fd.valid()) return {};

    const auto deadline = Clock::now() + limits.time_out;
    const pid_t pid = ::fork();
    if (pid < 0) {
        log_diagnostic("cannot start a confined task");
        return {};
    }
    if (pid == 0) become_program(plan);
    Fd pidfd = process_descriptor(pid);
    input_fd.reset();
    write_end.reset();
    null_fd.reset();

    std::string output;
    const ReadEnd read = read_until_closed(read_end.get(), deadline, limits.max_result_bytes, output);
    const bool in_time = read == ReadEnd::closed && ends_by(pidfd.get(), deadline);
    if (read == ReadEnd::too_long || !in_time) ::kill(pid, SIGKILL);
    const int status = reap(pid);
    if (read == ReadEnd::too_long) return {ConfinedResult::Ending::output_too_long, 0, {}};
    if (!in_time) return {ConfinedResult::Ending::timed_out, 0, {}};
    return ending_of(status, std::move(output));
}

}  // namespace tw::content
