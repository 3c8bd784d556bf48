/*
 * Runs one job at a time on its own thread and keeps the record that job_status reads. start_job()
 * claims the record, clears the cancel flag, joins the previous thread and launches run_job(),
 * which calls the body, records the end through finish() and emits the final state. Meanwhile the
 * body reaches back through JobContext to update the record and to look at the cancel flag.
 * Cancelling is cooperative: a body stops only where it calls check_cancel().
 */
#include "archive/jobs/job_registry.h"

#include <pthread.h>

#include <exception>
#include <system_error>

#include "base/error.h"
#include "base/named_thread.h"
#include "records/codec.h"

namespace tw::archive::jobs {
namespace {

// Jobs whose end changes folders and messages that the pages show.
bool changes_mail(const std::string& kind) { return kind == "import" || kind == "restore"; }

void emit_mail_events(const EventSink& events) {
    // Calling an empty std::function throws, so a launch without a sink is let through quietly
    // here.
    if (!events) return;
    const nlohmann::ordered_json payload = {{"account_id", nullptr}};
    events("folders-changed", payload);
    events("mail-changed", payload);
}

// The user's text of whatever ended the body.
std::string failure_text(std::exception_ptr failure) {
    // Rethrowing lets the handlers sort the failure by type. They are tried in order, so Error
    // comes first to have its own message used, and the last one keeps anything else from leaving
    // the thread, which would end the program.
    try {
        std::rethrow_exception(failure);
    } catch (const Error& error) {
        return error.message();
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "The job stopped on an unknown error";
    }
}

}  // namespace

nlohmann::ordered_json job_progress_payload(const JobProgress& progress) {
    return records::detail::write_kind<nlohmann::ordered_json>(progress);
}

ProgressReporter::ProgressReporter(ProgressEmitter emitter, Clock clock)
    : emitter_(std::move(emitter)), clock_(std::move(clock)) {}

void ProgressReporter::offer(const JobProgress& progress) {
    const std::lock_guard lock(mutex_);
    if (last_) {
        // Whole milliseconds are compared: after an emission at 1000 ms, a state offered at 1200
        // ms is dropped and one at 1201 ms goes out. A dropped state is not queued; the next
        // report carries newer figures.
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock_() - *last_);
        if (elapsed <= progress_interval) return;
    }
    emit_locked(progress);
}

void ProgressReporter::emit_final(const JobProgress& progress) {
    const std::lock_guard lock(mutex_);
    emit_locked(progress);
}

// The caller must hold mutex_. The time is taken before the emitter runs, so the interval counts
// from the start of one emission.
void ProgressReporter::emit_locked(const JobProgress& progress) {
    last_ = clock_();
    if (emitter_) emitter_(job_progress_payload(progress));
}

void JobContext::report(std::uint64_t done, std::uint64_t total, const std::string& text) {
    registry_.report_progress(reporter_, done, total, text);
}

void JobContext::check_cancel() const {
    if (registry_.cancel_requested()) throw Error(cancelled_text);
}

JobRegistry::JobRegistry(ThreadLauncher launcher) : launcher_(std::move(launcher)) {}

// Cancelling first keeps the wait short. The join is required, since destroying a std::thread that
// is still joinable terminates the program.
JobRegistry::~JobRegistry() {
    cancel_job();
    wait();
}

std::thread JobRegistry::launch_named_thread(const std::string& name, std::function<void()> body) {
    // pthread_setname_np refuses a name that is too long instead of shortening it, so it is cut
    // beforehand.
    const std::string cut = name.substr(0, max_thread_name);
    return std::thread([cut, body = std::move(body)] {
        pthread_setname_np(pthread_self(), cut.c_str());
        body();
    });
}

void JobRegistry::start_job(const std::string& kind, std::shared_ptr<ProgressReporter> reporter, EventSink events,
                            JobBody body) {
    std::optional<JobProgress> before;
    {
        const std::lock_guard lock(mutex_);
        // Tested and claimed under a single lock, so two starts at the same moment cannot both
        // find the registry free.
        if (job_ && !job_->finished) throw Error(job_busy_text);
        JobProgress fresh;
        fresh.kind = kind;
        before = std::exchange(job_, std::move(fresh));
    }
    // Cleared only after the claim succeeded: a start refused as busy must not wipe out a
    // cancellation meant for the running job.
    cancel_.store(false);
    // mutex_ is free again by now, so the ending thread can still take it while this one waits in
    // join(). Holding it here could leave both waiting for each other.
    const std::lock_guard thread_lock(thread_mutex_);
    // The thread of the job before has recorded its end; it may still be
    // handing over its final state.
    if (thread_.joinable()) thread_.join();
    try {
        thread_ = launcher_("tg-" + kind, [this, kind, reporter = std::move(reporter), events = std::move(events),
                                           body = std::move(body)] { run_job(kind, reporter, events, body); });
    } catch (const std::system_error& error) {
        // A record that no thread will ever finish would refuse every later
        // job until the program ends.
        const std::lock_guard lock(mutex_);
        job_ = std::move(before);
        throw Error(error.code().message());
    }
}

void JobRegistry::run_job(const std::string& kind, const std::shared_ptr<ProgressReporter>& reporter,
                          const EventSink& events, const JobBody& body) {
    std::optional<nlohmann::json> result;
    std::optional<std::string> error;
    try {
        JobContext context(*this, *reporter);
        result = body(context);
    } catch (...) {
        error = failure_text(std::current_exception());
    }
    // Sent after a failed or cancelled body as well, because an import keeps the batches it stored
    // before it stopped.
    if (changes_mail(kind)) emit_mail_events(events);
    // The record is marked finished before the event goes out, so a page that asks for the status
    // on receiving it finds the final state.
    reporter->emit_final(finish(std::move(result), std::move(error)));
}

JobProgress JobRegistry::finish(std::optional<nlohmann::json> result, std::optional<std::string> error) {
    const std::lock_guard lock(mutex_);
    if (!job_) job_.emplace();
    job_->finished = true;
    job_->error = std::move(error);
    // A failed job keeps its error and gets no result.
    if (!job_->error) job_->result = std::move(result);
    return *job_;
}

void JobRegistry::report_progress(ProgressReporter& reporter, std::uint64_t done, std::uint64_t total,
                                  const std::string& text) {
    JobProgress copy;
    {
        const std::lock_guard lock(mutex_);
        if (!job_) return;
        job_->done = done;
        job_->total = total;
        job_->text = text;
        // The copy is emitted after the lock is released, so a slow emitter does not hold up
        // current_job() or dismiss_job().
        copy = *job_;
    }
    reporter.offer(copy);
}

std::optional<JobProgress> JobRegistry::current_job() const {
    const std::lock_guard lock(mutex_);
    return job_;
}

void JobRegistry::dismiss_job() {
    const std::lock_guard lock(mutex_);
    if (job_ && job_->finished) job_.reset();
}

void JobRegistry::cancel_job() { cancel_.exchange(true); }

// Returns at once when no thread was started or it is already joined. A job's body must not call
// this, since a thread cannot join itself.
void JobRegistry::wait() {
    const std::lock_guard thread_lock(thread_mutex_);
    if (thread_.joinable()) thread_.join();
}

JobRegistry& job_registry() {
    // Never destroyed: a job still running when the program ends is not
    // waited for.
    static JobRegistry* const registry = new JobRegistry();
    return *registry;
}

}  // namespace tw::archive::jobs
