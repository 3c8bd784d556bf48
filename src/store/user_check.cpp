#include "store/user_check.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "base/error.h"
#include "base/os_error.h"
#include "base/utf8.h"
#include "base/white_space.h"
#include "store/file_io.h"

extern char** environ;

namespace tw::store {
namespace {

constexpr int exit_confirmed = 0;
constexpr int exit_refused = 1;
constexpr int exit_no_agent = 2;
constexpr int exit_dismissed = 3;

class Pipe {
public:
    Pipe() {
        if (::pipe2(fds_, O_CLOEXEC) != 0) throw Error(os_error_text(errno));
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe() {
        close_write();
        close_read();
    }
    int read_end() const { return fds_[0]; }
    int write_end() const { return fds_[1]; }
    void close_write() { close_fd(fds_[1]); }
    void close_read() { close_fd(fds_[0]); }

private:
    static void close_fd(int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    int fds_[2] = {-1, -1};
};

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
};

struct Finished {
    int wait_status = 0;
    std::string error_output;
};

// Reads both pipes to their end, so that a child filling one cannot stall.
std::string drain(Pipe& out, Pipe& err) {
    std::string error_output;
    pollfd fds[2] = {{out.read_end(), POLLIN, 0}, {err.read_end(), POLLIN, 0}};
    int open_count = 2;
    char buffer[4096];
    while (open_count > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (auto& fd : fds) {
            if (fd.fd < 0 || fd.revents == 0) continue;
            const ssize_t n = ::read(fd.fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                fd.fd = -1;
                --open_count;
            } else if (fd.fd == err.read_end()) {
                error_output.append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    return error_output;
}

Finished run_pkcheck(const std::string& subject, const TestHooks& hooks) {
    std::vector<std::string> args = {"pkcheck", "--action-id", std::string(verify_user_action), "--process",
                                     subject, "--allow-user-interaction"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    Pipe out, err;
    SpawnActions actions;
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.get(), out.write_end(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), err.write_end(), STDERR_FILENO);
    pid_t pid = -1;
    const std::string program = pkcheck_program(hooks);
    const int spawned = hooks.pkcheck_from_search_path
                            ? posix_spawnp(&pid, program.c_str(), actions.get(), nullptr, argv.data(), environ)
                            : posix_spawn(&pid, program.c_str(), actions.get(), nullptr, argv.data(), environ);
    if (spawned != 0) throw Error("Checking who you are needs polkit (the policykit-1 package)");
    out.close_write();
    err.close_write();

    Finished finished;
    finished.error_output = drain(out, err);
    while (::waitpid(pid, &finished.wait_status, 0) < 0) {
        if (errno != EINTR) throw Error(os_error_text(errno));
    }
    return finished;
}

std::string trimmed_text(const std::string& bytes) { return std::string(trim(utf8::make_valid(bytes))); }

}  // namespace

std::string process_subject(long pid, std::string_view stat_text, std::string_view status_text) {
    // The process name in parentheses may itself hold ") ": count from the last.
    const auto close = stat_text.rfind(')');
    if (close == std::string_view::npos) throw Error("unreadable /proc/self/stat");
    std::istringstream fields{std::string(stat_text.substr(close + 1))};
    std::string start_time;
    for (int i = 0; i < 20; ++i) {
        if (!(fields >> start_time)) throw Error("unreadable /proc/self/stat");
    }

    std::istringstream lines{std::string(status_text)};
    std::string line;
    std::string uid;
    while (std::getline(lines, line)) {
        if (!line.starts_with("Uid:")) continue;
        std::istringstream(line.substr(4)) >> uid;
        break;
    }
    if (uid.empty()) throw Error("unreadable /proc/self/status");
    return std::to_string(pid) + "," + start_time + "," + uid;
}

std::string pkcheck_program(const TestHooks& hooks) {
    return hooks.pkcheck_from_search_path ? "pkcheck" : std::string(system_pkcheck);
}

bool verify_user(const TestHooks& hooks) {
    const std::string stat_text = read_whole_file("/proc/self/stat");
    const std::string status_text = read_whole_file("/proc/self/status");
    const std::string subject = process_subject(static_cast<long>(::getpid()), stat_text, status_text);

    const Finished finished = run_pkcheck(subject, hooks);
    if (WIFEXITED(finished.wait_status)) {
        switch (WEXITSTATUS(finished.wait_status)) {
        case exit_confirmed: return true;
        case exit_refused:
        case exit_dismissed: return false;
        case exit_no_agent:
            throw Error("Checking who you are needs a polkit authentication agent, and none is running");
        default: break;
        }
    }
    throw Error("Could not check who you are. Is Tanglewick installed from its .deb package? (" +
                trimmed_text(finished.error_output) + ")");
}

bool user_check_waived(const TestHooks& hooks) {
    return hooks.data_dir_waives_user_check && std::getenv("TANGLEWICK_DATA_DIR") != nullptr;
}

bool user_check_task(const TestHooks& hooks) { return user_check_waived(hooks) || verify_user(hooks); }

}  // namespace tw::store
