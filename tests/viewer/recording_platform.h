/*
 * Lets viewer commands run without a window and keeps a record of what they asked for. Commands
 * run their tasks on the runtime's threads while the test looks on from its own, so the records
 * share one mutex and the readers return copies. Emitting an event also wakes the waiting
 * functions, which is how a test learns that background work has got somewhere. Dialog answers
 * have to be queued before the command asks, because a dialog that finds the queue empty counts as
 * cancelled.
 */
#pragma once
// The viewer's platform for tests without a window: tasks on a real run
// time, events kept in order for the test to wait on, dialogs answered
// from a queue the test fills, and files, links and windows "opened" only
// noted.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "shellkit/async_runtime.h"
#include "viewer/viewer_platform.h"


namespace tw::test {

struct EmittedEvent {
    std::string name;
    nlohmann::json payload;
};

class RecordingPlatform final : public viewer::ViewerPlatform {
public:
    RecordingPlatform() : runtime_(4, 4) {}
    // Gives running tasks up to 30 seconds to finish while the members they record into still
    // exist.
    ~RecordingPlatform() override { runtime_.shutdown(std::chrono::seconds(30)); }

    void emit(const std::string& name, const nlohmann::json& payload) override {
        {
            std::lock_guard lock(mutex_);
            events_.push_back({name, payload});
        }
        // Notified after the lock is released, so a woken thread does not run straight into a held
        // mutex. All waiters are woken because each may be waiting for something different.
        changed_.notify_all();
    }
    void spawn(std::function<void()> task) override { runtime_.spawn(std::move(task)); }
    void spawn_blocking(std::function<void()> work) override { runtime_.spawn_blocking(std::move(work)); }

    std::optional<std::filesystem::path> ask_save_path(const std::string& parent,
                                                       const shell::SaveDialogSpec& spec) override {
        std::lock_guard lock(mutex_);
        // Noted before the answer is looked up, so a cancelled dialog is on record too.
        dialogs_.push_back({parent, spec.title, spec.suggested_name, {}});
        if (answers_.empty()) return std::nullopt;
        std::vector<std::filesystem::path> paths = std::move(answers_.front());
        answers_.pop_front();
        // A save dialog yields one path, so only the first of the queued ones counts: an answer of
        // {a, b} gives a, and b is lost with it.
        return paths.empty() ? std::nullopt : std::optional(paths.front());
    }
    std::vector<std::filesystem::path> ask_open_paths(const std::string& parent,
                                                      const shell::OpenDialogSpec& spec) override {
        std::lock_guard lock(mutex_);
        // An open dialog has no suggested name, so that field stays empty; the filters are what it
        // records instead.
        dialogs_.push_back({parent, spec.title, {}, spec.filters});
        if (answers_.empty()) return {};
        std::vector<std::filesystem::path> paths = std::move(answers_.front());
        answers_.pop_front();
        return paths;
    }
    void open_file(const std::filesystem::path& file) override {
        std::lock_guard lock(mutex_);
        // Thrown before the file is noted, so `opened()` lists only the files whose opening
        // succeeded.
        if (open_failure_) throw Error(*open_failure_);
        opened_.push_back(file);
    }

    void open_web_link(const std::string& url) override {
        std::lock_guard lock(mutex_);
        // Uses the same failure text as `open_file`; setting it makes both fail.
        if (open_failure_) throw Error(*open_failure_);
        links_.push_back(url);
    }
    void open_window(const shell::WindowSpec& spec) override {
        std::lock_guard lock(mutex_);
        windows_.push_back(spec);
    }
    void destroy_window(const std::string& label) override {
        std::lock_guard lock(mutex_);
        destroyed_.push_back(label);
    }

    // The next dialog's answer; empty means cancelled.
    void answer_next_dialog(std::vector<std::filesystem::path> paths) {
        // Save and open dialogs take from this one queue, first in, first out, so answers must be
        // added in the order in which the dialogs will appear.
        std::lock_guard lock(mutex_);
        answers_.push_back(std::move(paths));
    }
    void fail_opening_with(std::string text) {
        std::lock_guard lock(mutex_);
        // Stays in force for each later file or link, since nothing resets it. Opening windows is
        // not affected.
        open_failure_ = std::move(text);
    }

    // One record for both kinds of dialog: a save dialog leaves `filters` empty, an open dialog
    // leaves `suggested_name` empty.
    struct Dialog {
        std::string parent;
        std::string title;
        std::string suggested_name;
        std::vector<shell::FileFilterSpec> filters;
    };
    std::vector<Dialog> dialogs() const {
        std::lock_guard lock(mutex_);
        return dialogs_;
    }
    std::vector<std::filesystem::path> opened() const {
        std::lock_guard lock(mutex_);
        return opened_;
    }
    std::vector<std::string> links() const {
        std::lock_guard lock(mutex_);
        return links_;
    }
    std::vector<shell::WindowSpec> windows() const {
        std::lock_guard lock(mutex_);
        return windows_;
    }
    std::vector<std::string> destroyed() const {
        std::lock_guard lock(mutex_);
        return destroyed_;
    }
    std::vector<EmittedEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Waits until at least `count` events have been emitted (or the limit,
    // a safety net only: a test waits for a signal, never a time).
    std::vector<EmittedEvent> wait_for_events(std::size_t count,
                                              std::chrono::seconds limit = std::chrono::seconds(60)) {
        std::unique_lock lock(mutex_);
        // At the limit the wait just ends and the events so far are returned, so a caller must
        // check the size before indexing. The count includes events from before the call, back to
        // the last `clear_events`.
        changed_.wait_for(lock, limit, [&] { return events_.size() >= count; });
        return events_;
    }
    // Waits until an event matching `wanted` has been emitted after the
    // first `from` events; answers its index, or nothing at the limit.
    template <class Wanted>
    std::optional<std::size_t> wait_for_event(Wanted wanted, std::size_t from = 0,
                                              std::chrono::seconds limit = std::chrono::seconds(60)) {
        std::unique_lock lock(mutex_);
        std::optional<std::size_t> found;
        // The search also runs before the first wait, so an event that was emitted earlier is
        // found at once. Each wake-up searches again starting at `from`.
        changed_.wait_for(lock, limit, [&] {
            for (std::size_t n = from; n < events_.size(); ++n) {
                // `wanted` is called with the mutex held, so it must not call this object's
                // methods: the mutex is not recursive and the thread would block itself.
                if (wanted(events_[n])) {
                    // The first match wins. To find the next one, pass this index plus one as
                    // `from`.
                    found = n;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    void clear_events() {
        std::lock_guard lock(mutex_);
        // Indexes and counts start again from zero, so an index from an earlier `wait_for_event`
        // no longer fits.
        events_.clear();
    }

private:
    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<EmittedEvent> events_;
    std::deque<std::vector<std::filesystem::path>> answers_;
    std::vector<Dialog> dialogs_;
    std::vector<std::filesystem::path> opened_;
    std::vector<std::string> links_;
    std::vector<shell::WindowSpec> windows_;
    std::vector<std::string> destroyed_;
    std::optional<std::string> open_failure_;
    shell::AsyncRuntime runtime_;  // last member: its threads end before the rest goes
};

}  // namespace tw::test
