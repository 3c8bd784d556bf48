#pragma once
// The background jobs (export, import, backup, restore): one at a time, each
// on a thread of its own named "tg-<kind>", with a record of its progress
// that the page can ask for, throttled "job-progress" events to the windows
// of this computer, and a flag by which the user cancels it.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "records/display.h"

namespace tw::archive::jobs {

using records::JobProgress;

// Sends "job-progress" with the payload to the windows of this computer
// only. Any thread; never fails.
using ProgressEmitter = std::function<void(const nlohmann::ordered_json& payload)>;
// The program's event sink: (event name, payload) to the windows and the
// remote viewers. Any thread; never fails.
using EventSink = std::function<void(const std::string& name, const nlohmann::ordered_json& payload)>;

inline constexpr const char* job_busy_text = "Wait for the export, backup or import that is running to finish first.";
inline constexpr const char* cancelled_text = "Cancelled";
// Progress events are at least this far apart; the final state is not held.
inline constexpr std::chrono::milliseconds progress_interval{200};

// The JSON form of a job's state, keys in the record's order.
nlohmann::ordered_json job_progress_payload(const JobProgress& progress);

// What a job reports its progress through: the emitter its command handed
// over and the time of the last emission.
class ProgressReporter {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit ProgressReporter(ProgressEmitter emitter, Clock clock = std::chrono::steady_clock::now);

    // Emits the state unless the last emission was 200 ms ago or less.
    void offer(const JobProgress& progress);
    // Emits the state whenever the last emission was.
    void emit_final(const JobProgress& progress);

private:
    void emit_locked(const JobProgress& progress);

    ProgressEmitter emitter_;
    Clock clock_;
    // Held across an emission, so that two reports never arrive out of order.
    std::mutex mutex_;
    std::optional<std::chrono::steady_clock::time_point> last_;
};

class JobRegistry;

// What a job's body works with: its progress and the cancel flag.
class JobContext {
public:
    JobContext(JobRegistry& registry, ProgressReporter& reporter) : registry_(registry), reporter_(reporter) {}

    // Records the figures and offers them to the reporter.
    void report(std::uint64_t done, std::uint64_t total, const std::string& text);
    // Throws Error("Cancelled") once the user asked to stop.
    void check_cancel() const;

private:
    JobRegistry& registry_;
    ProgressReporter& reporter_;
};

// A job's work: its result object (keys in byte order), or an Error whose
// message the user sees.
using JobBody = std::function<nlohmann::json(JobContext& context)>;

class JobRegistry {
public:
    // Starts a thread under the name given, running the body; throws
    // std::system_error when the system cannot start one.
    using ThreadLauncher = std::function<std::thread(const std::string& name, std::function<void()> body)>;

    explicit JobRegistry(ThreadLauncher launcher = launch_named_thread);
    JobRegistry(const JobRegistry&) = delete;
    JobRegistry& operator=(const JobRegistry&) = delete;
    // Asks a running job to stop and waits for its thread.
    ~JobRegistry();

    // Starts the job on the thread "tg-<kind>" and answers once it runs.
    // Throws Error(job_busy_text) while another job runs (nothing changes),
    // or Error with the system's text when no thread can be started (the
    // registry is then as it was before). For the kinds "import" and
    // "restore" the job emits "folders-changed" and then "mail-changed"
    // through `events` when its body ends, before its final state.
    void start_job(const std::string& kind, std::shared_ptr<ProgressReporter> reporter, EventSink events,
                   JobBody body);

    // Records the running job's figures and offers them to the reporter;
    // nothing happens while there is no job.
    void report_progress(ProgressReporter& reporter, std::uint64_t done, std::uint64_t total, const std::string& text);

    // The running or last finished job; none before the first and after a
    // dismissal.
    std::optional<JobProgress> current_job() const;
    // Forgets a finished job; a running one stays.
    void dismiss_job();
    // Asks the running job to stop; a flag set while none runs is cleared by
    // the next start.
    void cancel_job();
    bool cancel_requested() const { return cancel_.load(); }

    // Waits until the thread of the last job started has ended.
    void wait();

    static std::thread launch_named_thread(const std::string& name, std::function<void()> body);

private:
    void run_job(const std::string& kind, const std::shared_ptr<ProgressReporter>& reporter, const EventSink& events,
                 const JobBody& body);
    JobProgress finish(std::optional<nlohmann::json> result, std::optional<std::string> error);

    ThreadLauncher launcher_;
    mutable std::mutex mutex_;  // guards job_ only; never held while emitting or working
    std::optional<JobProgress> job_;
    std::atomic<bool> cancel_{false};
    std::mutex thread_mutex_;
    std::thread thread_;
};

// The program's one registry. It lives as long as the process.
JobRegistry& job_registry();

}  // namespace tw::archive::jobs
