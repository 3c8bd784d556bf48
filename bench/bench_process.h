#pragma once
// Process helpers of the benchmarks: pinning a process tree to a set of
// cores, running a program to its end with its resource use, and reading a
// list of cores as taskset writes it.
#include <dirent.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tw::bench {

// "0-3" or "0,2,4-5".
inline cpu_set_t parse_cores(const std::string& list) {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::stringstream in(list);
    std::string part;
    while (std::getline(in, part, ',')) {
        const auto dash = part.find('-');
        const std::size_t first = std::stoul(part.substr(0, dash));
        const std::size_t last = dash == std::string::npos ? first : std::stoul(part.substr(dash + 1));
        for (std::size_t core = first; core <= last; ++core) CPU_SET(core, &set);
    }
    if (CPU_COUNT(&set) == 0) throw std::runtime_error("no cores in '" + list + "'");
    return set;
}

// Every process whose chain of parents reaches `root`, root included.
inline std::vector<pid_t> process_tree(pid_t root) {
    std::map<pid_t, pid_t> parent;
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(proc)) {
            const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
            if (pid <= 0) continue;
            std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
            std::string line;
            if (!std::getline(stat, line)) continue;
            const auto close = line.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(line.substr(close + 2));
            char state = 0;
            pid_t ppid = 0;
            rest >> state >> ppid;
            parent[pid] = ppid;
        }
        ::closedir(proc);
    }
    std::vector<pid_t> tree;
    for (const auto& [pid, ppid] : parent) {
        for (pid_t at = pid; at > 1; at = parent.contains(at) ? parent[at] : 0)
            if (at == root) {
                tree.push_back(pid);
                break;
            }
    }
    return tree;
}

// Pins every thread of every process of the tree; new children of its
// processes inherit the cores.
inline void pin_tree(pid_t root, const cpu_set_t& cores) {
    for (const pid_t pid : process_tree(root)) {
        const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
        if (DIR* dir = ::opendir(tasks.c_str())) {
            while (const dirent* entry = ::readdir(dir))
                if (const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name)); tid > 0)
                    ::sched_setaffinity(tid, sizeof cores, &cores);
            ::closedir(dir);
        }
    }
}

struct RunResult {
    double seconds = 0;
    double cpu_seconds = 0;     // user + system, children included
    double peak_rss_mib = 0;    // the program's own high-water mark
    std::string output;         // standard output
};

// A field in KiB ("VmRSS", "VmHWM", "Pss" of "smaps_rollup") of a process's
// file under /proc; -1 when the process or the field is not there.
inline long proc_kib(pid_t pid, const std::string& field, const char* file = "status") {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    const std::string key = field + ":";
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(key)) return std::atol(line.c_str() + key.size());
    return -1;
}

// The resident high-water mark of a running process in KiB, 0 once it is gone.
inline long peak_resident_kib(pid_t pid) { return std::max(0L, proc_kib(pid, "VmHWM")); }

// Follows a process's high-water mark until it ends. The rusage of a spawned
// child cannot serve: it starts from the parent's mark, shared until exec.
class PeakWatch {
public:
    explicit PeakWatch(pid_t pid)
        : thread_([this, pid] {
              while (!done_) {
                  peak_ = std::max(peak_.load(), peak_resident_kib(pid));
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          }) {}
    ~PeakWatch() { stop(); }
    PeakWatch(const PeakWatch&) = delete;
    PeakWatch& operator=(const PeakWatch&) = delete;
    // The highest reading, sampled every 20 ms.
    double stop_mib() {
        stop();
        return static_cast<double>(peak_.load()) / 1024.0;
    }

private:
    void stop() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::atomic<bool> done_{false};
    std::atomic<long> peak_{0};
    std::thread thread_;
};

// Runs the program with its arguments to its end; its standard output is
// captured, standard error passes through. Throws when it fails.
inline RunResult run_program(const std::vector<std::string>& args) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        throw std::runtime_error("cannot start " + args[0]);
    }
    RunResult result;
    PeakWatch peak(pid);
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) result.output.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    result.peak_rss_mib = peak.stop_mib();
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto seconds_of = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    result.cpu_seconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(args[0] + " failed (status " + std::to_string(status) + "): " + result.output);
    return result;
}

}  // namespace tw::bench
