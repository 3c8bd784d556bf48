/*
 * Ties the command threads, the unlock flow and the main loop together. Work for the main thread
 * passes through one gate, which close() shuts. The shared state and the unlocking mark sit behind
 * one mutex, so a ticket is granted only while neither is set, and the ticket's destructor clears
 * the mark on whichever thread drops it. close() follows a fixed order: gate, remote server, tray,
 * opened attachments, windows, then the events still pending in the loop.
 */
#include "app/desktop.h"

#include <glib.h>

#include <utility>

#include "app/data_dir.h"
#include "app/dialog_answers.h"
#include "app/windows.h"
#include "archive/jobs/job_registry.h"
#include "base/error.h"
#include "base/named_thread.h"
#include "remote/remote_lifecycle.h"
#include "shellkit/main_thread.h"
#include "store/user_check.h"

namespace tw::app {
namespace fs = std::filesystem;
namespace {

constexpr const char* kClosingText = "Tanglewick is closing";
// Jobs still queued when the loop ends are released within this many
// turns of the loop; a web view with work of its own may keep it busy.
constexpr int kDrainTurns = 1000;

}  // namespace

// The moved-from ticket is left null, so the unlock ends once, with the last holder.
UnlockTicket::UnlockTicket(UnlockTicket&& other) noexcept : desktop_(std::exchange(other.desktop_, nullptr)) {}

UnlockTicket::~UnlockTicket() {
    if (desktop_ != nullptr) desktop_->end_unlock();
}

Desktop::Desktop(shell::Application& app, shell::AsyncRuntime& runtime, fs::path data_dir)
    : user_check([] { return store::user_check_task(); }),
      app_(app),
      runtime_(runtime),
      data_dir_(std::move(data_dir)),
      tray_(std::make_shared<TrayBadge>()),
      event_hub_(std::make_shared<remote::EventHub>()),
      quit_request_(std::make_shared<QuitRequest>(
          app, [this](int exit_code) { quit(exit_code); }, [this] { return job_running && job_running(); })),
      dialogs_(app, main_gate_, dialog_answers_file(process_environment(), test_hooks())) {
    // The quit request's callback reads this member at each call, so a function set later takes
    // effect there, and an empty one counts as no running job.
    job_running = [] {
        const std::optional<records::JobProgress> job = archive::jobs::job_registry().current_job();
        return job.has_value() && !job->finished;
    };
}

Desktop::~Desktop() = default;

std::shared_ptr<state::AppState> Desktop::state() const {
    // Answers a copy of the pointer made under the lock, so the state stays alive for the caller
    // even if the member is replaced meanwhile.
    std::lock_guard lock(state_mutex_);
    return state_;
}

void Desktop::register_state(std::shared_ptr<state::AppState> state) {
    std::lock_guard lock(state_mutex_);
    state_ = std::move(state);
}

void Desktop::open_window(const shell::WindowSpec& window) { shell::WindowBuilder(app_, window).build(); }

void Desktop::post_finish_unlock(store::FinishUnlockReply reply) {
    auto shared = std::make_shared<store::FinishUnlockReply>(std::move(reply));
    if (!post_to_main([this, shared] { finish_unlock(std::move(*shared)); })) throw Error(kClosingText);
}

void Desktop::quit(int exit_code) { app_.quit(exit_code); }

UnlockTicket Desktop::begin_unlock() {
    std::lock_guard lock(state_mutex_);
    if (state_) throw Error("The mail is already unlocked");
    if (unlocking_) throw Error("Tanglewick is already unlocking the mail");
    unlocking_ = true;
    return UnlockTicket(this);
}

// Takes state_mutex_, which is not recursive: a thread holding it must not drop a ticket.
void Desktop::end_unlock() {
    std::lock_guard lock(state_mutex_);
    unlocking_ = false;
}

void Desktop::start_database_encryption(UnlockTicket ticket) {
    // The ticket goes before the Desktop it points to.
    struct Run {
        std::shared_ptr<Desktop> desktop;
        UnlockTicket ticket;
    };
    auto run = std::make_shared<Run>(Run{shared_from_this(), std::move(ticket)});
    // When no thread starts, the exception lets go of the run, whose ticket clears the mark, so
    // that unlocking can be tried again.
    if (!start_named_thread("db-encrypt", [run] { store::database_encrypt_thread(*run->desktop); })) {
        throw Error("failed to spawn thread");
    }
}

std::optional<fs::path> Desktop::ask_save_path(const std::string& parent, shell::SaveDialogSpec spec) {
    return dialogs_.ask_save_path(parent, std::move(spec));
}

std::vector<fs::path> Desktop::ask_open_paths(const std::string& parent, shell::OpenDialogSpec spec) {
    return dialogs_.ask_open_paths(parent, std::move(spec));
}

bool Desktop::post_to_main(std::function<void()> job) { return main_gate_.post(std::move(job)); }

void Desktop::run_on_main(std::function<void()> job) { main_gate_.run(std::move(job), kClosingText); }

void Desktop::present() {
    if (!app_.present_window(kMainWindow)) app_.present_window(kUnlockWindow);
}

void Desktop::show_main_window() {
    try {
        // Without the shared state no main window is built. A failure to build one is logged, and
        // the call below is still made.
        if (state()) ensure_main_window();
    } catch (const std::exception& error) {
        log_diagnostic(std::string("the main window could not be opened again: ") + error.what());
    }
    app_.present_window(kMainWindow);
}

void Desktop::start_tray() {
    if (tray_icon_) return;
    // Mail matters more than the tray: a desktop that cannot show it
    // still gets the program.
    try {
        tray_icon_ = setup_tray(*this, tray_factory);
    } catch (const std::exception& error) {
        log_diagnostic(std::string("no tray icon: ") + error.what());
    }
}

void Desktop::close() {
    // Shut first, so that no thread is left waiting for a main-thread job while the steps below
    // run.
    main_gate_.close();
    // The server's connections end while the run time still runs them.
    if (const std::shared_ptr<state::AppState> shared = state(); shared && shared->remote)
        remote::stop_remote_server(*shared->remote);
    tray_->set_switch({});
    tray_icon_.reset();
    remove_opened_attachments(data_dir_);
    // Dialogs close with their windows and answer "cancelled".
    for (const std::string& label : app_.window_labels()) app_.destroy_window(label);
    // FALSE keeps a turn from blocking when nothing is ready; the loop ends once nothing is
    // pending, or after 1000 turns.
    for (int turn = 0; turn < kDrainTurns && g_main_context_pending(nullptr); ++turn) {
        g_main_context_iteration(nullptr, FALSE);
    }
}

}  // namespace tw::app
