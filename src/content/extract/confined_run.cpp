#include "content/extract/confined_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "base/error.h"

#if defined(__SANITIZE_ADDRESS__)
#define TW_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TW_ADDRESS_SANITIZER 1
#endif
#endif

namespace tw::content {
namespace {

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void set_limit(int resource, rlim_t value) {
    const rlimit limit{value, value};
    setrlimit(resource, &limit);
}

[[noreturn]] void run_child(int out_fd, const std::function<std::optional<std::string>()>& work,
                            const ConfinementLimits& limits) {
    set_limit(RLIMIT_CORE, 0);
    set_limit(RLIMIT_CPU, static_cast<rlim_t>(limits.cpu_seconds));
#ifndef TW_ADDRESS_SANITIZER
    // The address sanitizer reserves terabytes of address space up front, so
    // an address-space limit only works in builds without it.
    set_limit(RLIMIT_AS, static_cast<rlim_t>(limits.memory_bytes));
#endif
    std::optional<std::string> result;
    try {
        result = work();
    } catch (...) {
        _exit(3);
    }
    const char flag = result ? '1' : '0';
    const bool ok = write_all(out_fd, &flag, 1) && (!result || write_all(out_fd, result->data(), result->size()));
    _exit(ok ? 0 : 4);
}

// Reads the child's output until it closes the pipe; false on time-out or
// when the output grows past the limit.
bool read_until_closed(int fd, std::string& out, const ConfinementLimits& limits) {
    const auto deadline = std::chrono::steady_clock::now() + limits.time_out;
    char buffer[65536];
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1'000'000)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return false;
        if (ready == 0) continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buffer, static_cast<std::size_t>(n));
        if (out.size() > limits.max_result_bytes + 1) return false;
    }
}

bool exited_cleanly(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::optional<std::string> run_confined(const std::function<std::optional<std::string>()>& work,
                                        const ConfinementLimits& limits) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        log_diagnostic("cannot create a pipe for a confined task");
        return std::nullopt;
    }
    Fd read_end(fds[0]);
    Fd write_end(fds[1]);
    const pid_t pid = ::fork();
    if (pid < 0) {
        log_diagnostic("cannot start a confined task");
        return std::nullopt;
    }
    if (pid == 0) {
        read_end.reset();
        run_child(write_end.get(), work, limits);
    }
    write_end.reset();
    std::string output;
    const bool complete = read_until_closed(read_end.get(), output, limits);
    if (!complete) ::kill(pid, SIGKILL);
    const bool clean = exited_cleanly(pid);
    if (!complete || !clean || output.empty() || output[0] != '1') return std::nullopt;
    return output.substr(1);
}

}  // namespace tw::content
