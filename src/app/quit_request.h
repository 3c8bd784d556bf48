#pragma once
// Quitting from outside a window (the tray's menu): a running background
// job is named first, then every open compose window is asked to close as
// its own close button would (its page may keep it to save the draft), and
// the program ends once none is left. Main thread only.
#include <functional>
#include <memory>

#include <glib.h>

#include "shellkit/application.h"

namespace tw::app {

class QuitRequest : public std::enable_shared_from_this<QuitRequest> {
public:
    using Quit = std::function<void(int exit_code)>;
    using JobRunning = std::function<bool()>;

    // `app` outlives the request; `quit` ends the program.
    QuitRequest(shell::Application& app, Quit quit, JobRunning job_running);
    ~QuitRequest();
    QuitRequest(const QuitRequest&) = delete;
    QuitRequest& operator=(const QuitRequest&) = delete;

    // Starts the questions; a request while one is pending does nothing.
    void request();
    // True from a request until the program is told to quit or the request
    // is given up: the user refused to stop the job, or a compose window
    // was kept (still open kKeptAfter after it was asked to close).
    bool pending() const { return pending_; }

    // How long a compose window may take to close before it counts as kept.
    static constexpr guint kKeptAfterSeconds = 60;

private:
    void ask_about_job();
    void close_composers();
    // One look at the compose windows; false ends the watch.
    bool watch_composers();
    void give_up();

    shell::Application& app_;
    Quit quit_;
    JobRunning job_running_;
    bool pending_ = false;
    guint watch_ = 0;
    gint64 asked_at_ = 0;
};

}  // namespace tw::app
