// The job machinery on its own: one job at a time, its record, the cancel
// flag, throttled progress with a clock the test moves, the events of the
// jobs that change mail, and a thread that cannot start.
#include <gtest/gtest.h>

#include <pthread.h>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "archive/jobs/job_commands.h"
#include "archive/jobs/job_registry.h"
#include "base/error.h"
#include "store/store_test_support.h"

namespace {

using namespace tw::archive::jobs;
using nlohmann::ordered_json;
using std::chrono::milliseconds;

// Everything a job sent: "job-progress" payloads and other events, in the
// order they came, as "event name" or "job-progress" entries.
class Recorder {
public:
    // The callables from progress() and events() point to this recorder, so it must outlive the
    // job. The tests declare it before the registry, which means it is destroyed after it.
    ProgressEmitter progress() {
        return [this](const ordered_json& payload) { add("job-progress", payload); };
    }
    EventSink events() {
        return [this](const std::string& name, const ordered_json& payload) { add(name, payload); };
    }
    // Returns a copy taken under the lock, so the caller can walk through the entries without
    // holding the mutex.
    std::vector<std::pair<std::string, ordered_json>> entries() {
        const std::lock_guard lock(mutex_);
        return entries_;
    }

private:
    // Runs on whichever thread sends the event, usually the job's, while the test reads from its
    // own. Both kinds of event go into one list, which lets a test compare their order.
    void add(const std::string& name, const ordered_json& payload) {
        const std::lock_guard lock(mutex_);
        entries_.emplace_back(name, payload);
    }

    std::mutex mutex_;
    std::vector<std::pair<std::string, ordered_json>> entries_;
};

// A job body that runs until the test lets it go.
class Gate {
public:
    // The result is copied into the body, but the gate is held by pointer and must outlive the
    // job. A gate works for one run: setting a promise twice or taking its future twice throws
    // std::future_error.
    JobBody body(nlohmann::json result = nlohmann::json::object()) {
        return [this, result](JobContext&) {
            started_.set_value();
            release_.get_future().wait();
            return result;
        };
    }
    // Blocks until the body has begun on the job's thread. It can be called once, because it takes
    // the future of started_.
    void wait_started() { started_.get_future().wait(); }
    void release() { release_.set_value(); }

private:
    std::promise<void> started_;
    std::promise<void> release_;
};

JobBody returning(nlohmann::json result) {
    return [result](JobContext&) { return result; };
}

JobBody failing(const std::string& text) {
    // The return type is spelled out because a lambda that just throws would be deduced to return
    // void, which does not fit a body that must give JSON.
    return [text](JobContext&) -> nlohmann::json { throw tw::Error(text); };
}

std::shared_ptr<ProgressReporter> reporter_of(Recorder& recorder) {
    return std::make_shared<ProgressReporter>(recorder.progress());
}

using tw::test::error_of;

TEST(JobRegistry, OneJobAtATimeAndAFinishedOneIsReplaced) {
    Recorder recorder;
    JobRegistry registry;
    Gate backup;
    registry.start_job("backup", reporter_of(recorder), {}, backup.body({{"messages", 3}}));
    // From here on the body is known to be running and stays so until release(), so the checks
    // below do not depend on timing.
    backup.wait_started();

    // The refused start must leave the running job's record alone, which the checks of its kind
    // and its finished flag confirm.
    EXPECT_EQ(error_of([&] { registry.start_job("export", reporter_of(recorder), {}, returning({})); }),
              job_busy_text);
    ASSERT_TRUE(registry.current_job());
    EXPECT_EQ(registry.current_job()->kind, "backup");
    registry.dismiss_job();  // running: stays
    ASSERT_TRUE(registry.current_job());
    EXPECT_FALSE(registry.current_job()->finished);

    backup.release();
    registry.wait();
    EXPECT_TRUE(registry.current_job()->finished);
    EXPECT_EQ(registry.current_job()->result, (nlohmann::json{{"messages", 3}}));

    // A finished record needs no dismissal first: the next start simply replaces it.
    registry.start_job("export", reporter_of(recorder), {}, returning({{"folders", 1}}));
    registry.wait();
    EXPECT_EQ(registry.current_job()->kind, "export");
    registry.dismiss_job();
    EXPECT_FALSE(registry.current_job());
    // With no record left, the status is JSON null and not an empty object.
    EXPECT_EQ(job_status(registry), ordered_json(nullptr));
}

TEST(JobRegistry, FinalStateOfSuccessAndFailureInTheRecordsKeyOrder) {
    Recorder recorder;
    JobRegistry registry;
    // The result is given with "missing" first, but nlohmann::json sorts its keys, so the dump
    // below has "folder" first. The record around it is an ordered_json and keeps the order in
    // which its keys were added.
    registry.start_job("export", reporter_of(recorder), {}, returning({{"missing", 0}, {"folder", "/x"}}));
    registry.wait();
    registry.start_job("backup", reporter_of(recorder), {}, failing("message 7 could not be read"));
    registry.wait();

    const auto entries = recorder.entries();
    // Neither body reports progress, so each job sends one entry, its final state. A success has a
    // null error and a failure has a null result.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].second.dump(),
              R"({"kind":"export","done":0,"total":0,"text":"","finished":true,"error":null,)"
              R"("result":{"folder":"/x","missing":0}})");
    EXPECT_EQ(entries[1].second.dump(),
              R"({"kind":"backup","done":0,"total":0,"text":"","finished":true,)"
              R"("error":"message 7 could not be read","result":null})");
    // Asking for the status gives the same JSON as the last event, so a page that asks late sees
    // what a listening page was sent.
    EXPECT_EQ(job_status(registry), entries[1].second);
}

TEST(JobRegistry, CancelReachesTheRunningJobButNotTheNextOne) {
    Recorder recorder;
    JobRegistry registry;
    registry.cancel_job();  // no job runs: the next start clears it
    // Had the earlier cancel survived the start, check_cancel() would end this job with an error,
    // so the missing error below shows that it was cleared.
    const JobBody checks = [](JobContext& context) {
        context.check_cancel();
        return nlohmann::json::object();
    };
    registry.start_job("import", reporter_of(recorder), {}, checks);
    registry.wait();
    EXPECT_FALSE(registry.current_job()->error);

    Gate gate;
    registry.start_job("import", reporter_of(recorder), {}, [&](JobContext& context) {
        // Runs the gate's body directly on this job's thread, as a pause before check_cancel().
        gate.body()(context);
        context.check_cancel();
        return nlohmann::json::object();
    });
    gate.wait_started();
    // The order matters. Cancelling before the body has started could be undone by the start, and
    // cancelling after the release could come too late for check_cancel().
    registry.cancel_job();
    gate.release();
    registry.wait();
    EXPECT_EQ(registry.current_job()->error, cancelled_text);
}

TEST(JobRegistry, ProgressIsThrottledButTheRecordAndTheFinalStateAreNot) {
    Recorder recorder;
    JobRegistry registry;
    std::mutex clock_mutex;
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    const auto clock = [&] {
        const std::lock_guard lock(clock_mutex);
        return now;
    };
    // Called from the job's thread to move the clock, so the test needs no real waiting and gives
    // the same result on a slow machine.
    const auto advance = [&](milliseconds by) {
        const std::lock_guard lock(clock_mutex);
        now += by;
    };
    auto reporter = std::make_shared<ProgressReporter>(recorder.progress(), clock);
    Gate gate;
    std::promise<void> reported;
    registry.start_job("backup", reporter, {}, [&](JobContext& context) {
        // Report i is made at i - 1 ms. The first goes out at 0 ms, and report 100 at 99 ms is
        // still inside the interval, so it is held back like those between.
        for (std::uint64_t i = 1; i <= 100; ++i) {
            context.report(i, 100, "Inbox");
            advance(milliseconds(1));  // 100 reports within 150 ms
        }
        advance(milliseconds(100));  // 200 ms after the first: still held back
        context.report(100, 100, "late");
        // Tells the test that the last report is in, then the gate holds the job open so that the
        // record can be read while the job is unfinished.
        reported.set_value();
        gate.body()(context);
        advance(milliseconds(10));
        return nlohmann::json::object();
    });
    reported.get_future().wait();
    EXPECT_EQ(registry.current_job()->text, "late");  // the registry holds every report
    gate.wait_started();
    gate.release();
    registry.wait();

    const auto entries = recorder.entries();
    // Of 101 reports just the first was sent, and the second entry is the final state. That one is
    // sent although the interval has not passed, and it carries the text "late", which no progress
    // event had shown.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].second["done"], 1);
    EXPECT_FALSE(entries[0].second["finished"].get<bool>());
    EXPECT_TRUE(entries[1].second["finished"].get<bool>());
    EXPECT_EQ(entries[1].second["text"], "late");
}

// Drives the reporter directly, without a registry or a second thread, so this clock needs no
// lock.
TEST(JobRegistry, OneMoreMillisecondThanTheIntervalLetsTheNextReportThrough) {
    const auto at = [](std::uint64_t done) {
        JobProgress progress;
        progress.kind = "export";
        progress.done = done;
        return progress;
    };
    Recorder recorder;
    auto now = std::chrono::steady_clock::time_point{};
    ProgressReporter reporter(recorder.progress(), [&] { return now; });
    // The first report goes out at once, even with the clock at its epoch.
    reporter.offer(at(1));
    now += progress_interval;
    // Exactly one interval later is still too early. This report is dropped and not sent
    // afterwards, so the second entry below is report 3.
    reporter.offer(at(2));
    now += milliseconds(1);
    reporter.offer(at(3));
    const auto entries = recorder.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].second["done"], 3);
}

TEST(JobRegistry, ImportAndRestoreTellThePagesWhatChangedBeforeTheirFinalStateEvenWhenFailing) {
    // A recorder and a registry are made anew for each kind, so the events of one job cannot mix
    // with those of another.
    for (const std::string kind : {"import", "restore", "export", "backup"}) {
        SCOPED_TRACE(kind);
        Recorder recorder;
        JobRegistry registry;
        // The body fails at once, so the change events cannot depend on success. A failed import
        // or restore may already have changed mail.
        registry.start_job(kind, reporter_of(recorder), recorder.events(), failing("The disk is full"));
        registry.wait();
        std::vector<std::string> names;
        for (const auto& [name, payload] : recorder.entries()) {
            names.push_back(name);
            if (name != "job-progress") {
                EXPECT_EQ(payload.dump(), R"({"account_id":null})");
            }
        }
        // The change events must come before job-progress, so that a page has heard of the changes
        // by the time it learns that the job has ended.
        const bool changes = kind == "import" || kind == "restore";
        const std::vector<std::string> expected =
            changes ? std::vector<std::string>{"folders-changed", "mail-changed", "job-progress"}
                    : std::vector<std::string>{"job-progress"};
        EXPECT_EQ(names, expected);
    }
}

TEST(JobRegistry, TheJobRunsOnAThreadNamedAfterItsKind) {
    Recorder recorder;
    JobRegistry registry;
    std::string name;
    registry.start_job("restore", reporter_of(recorder), {}, [&](JobContext&) {
        // Linux limits a thread name to 15 characters and the closing null, so 32 bytes are more
        // than enough.
        char buffer[32] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        name = buffer;
        return nlohmann::json::object();
    });
    // The job's thread writes name without a lock, so it may be read here only after wait() has
    // returned.
    registry.wait();
    EXPECT_EQ(name, "tg-restore");
}

TEST(JobRegistry, AThreadThatCannotStartLeavesTheRegistryAsItWas) {
    Recorder recorder;
    bool refuse = false;
    // Replaces the function that starts the thread. It looks at refuse on each call, so one
    // registry can be made to fail and then to work again, with the real launch behind it.
    JobRegistry registry([&](const std::string& name, std::function<void()> body) {
        if (refuse) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return JobRegistry::launch_named_thread(name, std::move(body));
    });
    registry.start_job("export", reporter_of(recorder), {}, returning({{"messages", 1}}));
    registry.wait();
    const auto before = registry.current_job();

    refuse = true;
    // The expected text comes from the same error code, because its wording depends on the
    // platform.
    EXPECT_EQ(error_of([&] { registry.start_job("backup", reporter_of(recorder), {}, returning({})); }),
              std::make_error_code(std::errc::resource_unavailable_try_again).message());
    EXPECT_EQ(registry.current_job(), before);

    refuse = false;
    // A failed start must also undo the mark that a job is running. Otherwise the registry would
    // refuse each later start, though no thread exists that could end the job.
    registry.start_job("backup", reporter_of(recorder), {}, returning({}));  // not refused as busy
    registry.wait();
    EXPECT_EQ(registry.current_job()->kind, "backup");
}

}  // namespace
