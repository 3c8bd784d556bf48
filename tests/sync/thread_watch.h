#pragma once
// Watching background threads from a test: counting them by name through
// /proc and waiting, with a limit, for a condition to hold.
#include <dirent.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <thread>

namespace tw::test {

// Threads of this process whose name passes `matches`.
inline int threads_matching(const std::function<bool(const std::string&)>& matches) {
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return -1;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string line;
        std::getline(comm, line);
        if (matches(line)) ++count;
    }
    closedir(tasks);
    return count;
}

// Threads of this process whose name is exactly `name`.
inline int threads_named(const std::string& name) {
    return threads_matching([&](const std::string& line) { return line == name; });
}

inline int threads_starting_with(const std::string& prefix) {
    return threads_matching([&](const std::string& line) { return line.starts_with(prefix); });
}

inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::seconds limit = std::chrono::seconds(90)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

// Waits up to a minute for `ended` to hold. Threads still running would go
// on using the fixture and whatever came next would be undefined, so the
// test program stops there, with `what` on standard error.
inline void await_threads_end(const std::function<bool()>& ended, const std::string& what) {
    if (eventually(ended, std::chrono::seconds(60))) return;
    std::cerr << what << "\n";
    std::abort();
}

}  // namespace tw::test
