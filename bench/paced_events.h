#pragma once
// Events at a steady rate for remote_events_bench.py, sent from a thread of
// their own as a sync worker sends them: through the running client's own
// event sink (to its windows and to the remote viewers' streams), or, as the
// floor beside it, the same frames written straight to local sockets with
// no server between. The time of each is read from steady_clock, which on
// Linux is CLOCK_MONOTONIC, the clock the benchmark's readers read.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <glib.h>

#include "app/desktop.h"
#include "remote/event_feed.h"
#include "sync/sync_context.h"

namespace tw::bench {

struct PacedRun {
    std::vector<std::int64_t> sent_ns;  // by sequence number - 1
    double behind_ms = 0;               // the most a send started late
};

// Calls `send(seq)` for seq 1, 2, ... at `rate` a second for `seconds` on a
// thread of its own, keeping each send's time read just before it; the main
// loop runs meanwhile, so that what the sends post to it runs as in the
// program. Call it on the main thread.
inline PacedRun run_paced(double seconds, int rate, const std::function<void(int seq)>& send) {
    using Clock = std::chrono::steady_clock;
    const int count = static_cast<int>(seconds * rate);
    const auto period = std::chrono::nanoseconds(1'000'000'000LL / rate);
    PacedRun run;
    run.sent_ns.reserve(static_cast<std::size_t>(count));
    std::atomic<bool> done{false};
    std::thread pacer([&] {
        const auto start = Clock::now();
        for (int i = 0; i < count; ++i) {
            const auto due = start + period * i;
            std::this_thread::sleep_until(due);
            const auto now = Clock::now();
            run.sent_ns.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count());
            run.behind_ms = std::max(run.behind_ms, std::chrono::duration<double, std::milli>(now - due).count());
            send(i + 1);
        }
        done = true;
        g_main_context_wakeup(nullptr);
    });
    while (!done) g_main_context_iteration(nullptr, TRUE);
    pacer.join();
    return run;
}

// "SEQ NS" lines, one per send.
inline void write_send_times(const std::string& file, const PacedRun& run) {
    std::ofstream out(file);
    for (std::size_t i = 0; i < run.sent_ns.size(); ++i) out << i + 1 << ' ' << run.sent_ns[i] << '\n';
    if (!out.flush()) throw std::runtime_error("cannot write " + file);
}

// The events a sync worker sends most: "mail-changed" of an account as it
// stores new mail, and "sync-status" as it reports its progress. Each kind
// is made and sent by the sync workers' own functions.
enum class SyncEvent { mail_changed, sync_status };

inline SyncEvent sync_event_named(const std::string& name) {
    if (name == "mail-changed") return SyncEvent::mail_changed;
    if (name == "sync-status") return SyncEvent::sync_status;
    throw std::runtime_error("no event kind " + name);
}

inline std::string progress_text(int seq, int total) {
    return "Fetching message " + std::to_string(seq) + " of " + std::to_string(total);
}

inline void send_sync_event(const sync::SyncContext& context, SyncEvent kind, int seq, int total) {
    if (kind == SyncEvent::mail_changed) return sync::emit_mail_changed(context, 1);
    sync::set_sync_status(context, 1, "syncing", progress_text(seq, total));
}

// The frame the event stream writes for the same event.
inline std::string sync_event_frame(SyncEvent kind, int seq, int total) {
    if (kind == SyncEvent::mail_changed) return remote::event_frame("mail-changed", {{"account_id", 1}});
    return remote::event_frame("sync-status", sync::sync_status_object(1, "syncing", progress_text(seq, total)));
}

// The command's answer line, or "failed WHY": the benchmark waits for a line.
template <class Command>
std::string answer_or_failure(Command command) {
    try {
        return command();
    } catch (const std::exception& error) {
        return std::string("failed ") + error.what();
    }
}

inline std::string paced_answer(const char* verb, const PacedRun& run) {
    char line[96];
    std::snprintf(line, sizeof line, "%s %zu %.3f", verb, run.sent_ns.size(), run.behind_ms);
    return line;
}

// The sync workers' context, holding the program's event sink.
inline const sync::SyncContext& started_context(app::Desktop& desktop) {
    const auto state = desktop.state();
    if (!state) throw std::runtime_error("the client has not started");
    return state->sync->context();  // the manager lives as long as the Desktop
}

// Events of account 1 through the sync workers' functions and so the
// program's event sink, at `rate` a second for `seconds`; the send times go
// to `file`. Answers "emitted COUNT BEHIND_MS".
inline std::string emit_sync_events(app::Desktop& desktop, double seconds, int rate, SyncEvent kind,
                                    const std::string& file) {
    if (seconds <= 0 || rate <= 0) throw std::runtime_error("the rate and the seconds must be positive");
    const sync::SyncContext& context = started_context(desktop);
    const int total = static_cast<int>(seconds * rate);
    const PacedRun run = run_paced(seconds, rate, [&](int seq) { send_sync_event(context, kind, seq, total); });
    write_send_times(file, run);
    return paced_answer("emitted", run);
}

class LocalSocket {
public:
    explicit LocalSocket(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (fd_ < 0 || path.size() >= sizeof address.sun_path) throw std::runtime_error("no socket for " + path);
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            throw std::runtime_error("cannot connect to " + path + ": " + std::strerror(errno));
        }
    }
    ~LocalSocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    LocalSocket(LocalSocket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    LocalSocket(const LocalSocket&) = delete;
    LocalSocket& operator=(const LocalSocket&) = delete;
    LocalSocket& operator=(LocalSocket&&) = delete;

    // Waits for the reader's first byte: it is reading.
    void wait_for_reader() const {
        char byte = 0;
        if (::recv(fd_, &byte, 1, 0) != 1) throw std::runtime_error("the reader went away");
    }

    void write_all(const std::string& bytes) const {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t sent = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (sent <= 0) throw std::runtime_error("the reader went away");
            done += static_cast<std::size_t>(sent);
        }
    }

private:
    int fd_;
};

// The floor: each event sent as emit_sync_events sends it (so that the
// window's page does the same work; with no stream open the hub drops it),
// then its frame, as one chunk of a chunked body as the event stream writes
// it, written straight to `streams` local sockets connected to `path` (once
// each reader has sent a byte) from the sending thread: no hub, server or
// TLS between. Answers "piped COUNT BEHIND_MS".
inline std::string pipe_sync_events(app::Desktop& desktop, const std::string& path, int streams, double seconds,
                                    int rate, SyncEvent kind, const std::string& file) {
    if (seconds <= 0 || rate <= 0) throw std::runtime_error("the rate and the seconds must be positive");
    const sync::SyncContext& context = started_context(desktop);
    std::vector<LocalSocket> readers;
    for (int i = 0; i < streams; ++i) readers.emplace_back(path);
    for (const LocalSocket& reader : readers) reader.wait_for_reader();
    const int total = static_cast<int>(seconds * rate);
    const PacedRun run = run_paced(seconds, rate, [&](int seq) {
        send_sync_event(context, kind, seq, total);
        const std::string frame = sync_event_frame(kind, seq, total);
        char size[24];
        std::snprintf(size, sizeof size, "%zx\r\n", frame.size());
        const std::string chunk = size + frame + "\r\n";
        for (const LocalSocket& reader : readers) reader.write_all(chunk);
    });
    write_send_times(file, run);
    return paced_answer("piped", run);
}

}  // namespace tw::bench
