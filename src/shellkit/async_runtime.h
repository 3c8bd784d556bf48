#pragma once
// The async run time of a program: a pool of threads for command
// tasks, and a separate pool for blocking work (waiting for a dialog's or
// the user check's answer, the finishing of an unlock on the main thread,
// later the IMAP and SMTP calls of operations), so that work that waits
// for a person or a server never holds a thread the commands need.
#include <chrono>
#include <functional>
#include <memory>

#include <boost/asio/any_io_executor.hpp>

namespace tw::shell {

class AsyncRuntime {
public:
    // `task_threads` 0: one per processor the process may run on, at least
    // two.
    explicit AsyncRuntime(unsigned task_threads = 0, unsigned blocking_threads = 0);
    ~AsyncRuntime();
    AsyncRuntime(const AsyncRuntime&) = delete;
    AsyncRuntime& operator=(const AsyncRuntime&) = delete;

    // Runs `task` on a command thread; returns at once. Nothing runs after
    // shutdown. A task must not throw (the dispatcher catches for it).
    void spawn(std::function<void()> task);
    // Runs `work` on a blocking thread; returns at once.
    void spawn_blocking(std::function<void()> work);

    // The command threads' executor, for servers whose tasks run there (the
    // remote access server). Its work stops at shutdown like the rest.
    boost::asio::any_io_executor executor();

    // Drops what has not started and waits up to `limit` for what runs.
    // False when something was still running at the limit (its threads are
    // then left behind; the process is about to end).
    bool shutdown(std::chrono::milliseconds limit);

private:
    struct Pools;
    std::unique_ptr<Pools> pools_;
};

}  // namespace tw::shell
