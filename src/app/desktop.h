#pragma once
// The running desktop client as the commands and the start-up see it: the
// shell application, the async run time, the data folder, the shared state
// once the normal start has made it, and the way back to the main thread.
// It is the program's side of the store's unlock flow.
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "state/app_state.h"
#include "shellkit/async_runtime.h"
#include "shellkit/main_thread_gate.h"
#include "shellkit/task_dialogs.h"
#include "app/quit_request.h"
#include "app/tray_badge.h"
#include "app/tray_icon.h"
#include "app/unlock_window.h"
#include "remote/event_hub.h"
#include "shellkit/application.h"
#include "shellkit/event_emitter.h"
#include "shellkit/file_dialog.h"
#include "store/unlock_flow.h"

namespace tw::app {

class Desktop;

// The right to unlock or start again: one at a time, and only before the
// normal start. Held by an unlock command for its run, or handed to the
// database-encryption thread for its whole run.
class UnlockTicket {
public:
    UnlockTicket(UnlockTicket&& other) noexcept;
    UnlockTicket& operator=(UnlockTicket&&) = delete;
    UnlockTicket(const UnlockTicket&) = delete;
    ~UnlockTicket();

private:
    friend class Desktop;
    explicit UnlockTicket(Desktop* desktop) : desktop_(desktop) {}
    Desktop* desktop_;
};

class Desktop final : public StartShell, public std::enable_shared_from_this<Desktop> {
public:
    // `app` and `runtime` outlive every use of the Desktop from the main
    // thread and the pools; background threads keep it alive themselves.
    Desktop(shell::Application& app, shell::AsyncRuntime& runtime, std::filesystem::path data_dir);
    ~Desktop() override;
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // Main thread only.
    shell::Application& application() { return app_; }
    shell::AsyncRuntime& runtime() { return runtime_; }
    shell::EventEmitter windows() const { return app_.events(); }
    TrayBadge& tray() { return *tray_; }

    // The shared state; null before the normal start. Any thread.
    std::shared_ptr<state::AppState> state() const;

    // The user check before the recovery key is shown, renewed or saved:
    // true when the person at the computer is confirmed, false when they
    // dismissed or failed it; throws Error with the reason it could not
    // run. Blocking; call it on the blocking pool.
    std::function<bool()> user_check;
    // Whether a backup, restore, import or export is running (asked before
    // quitting from the tray). Main thread.
    std::function<bool()> job_running;
    // How the tray icon is shown; set it before the normal start.
    TrayHostFactory tray_factory = shell::indicator_tray;

    // Start-up, on the main thread (see start_up.cpp).
    // Empties staging and opens the store, then the unlock window (key
    // missing: "unlock"; any other store failure: "failed: <its text>"),
    // the unlock window "encrypting" with the database encryption for a
    // plain database, or the normal start. Throws Error when that fails.
    void setup_app();
    // The normal start: the commands' connection, the synchronisation, the
    // shared state, the remote access server when it is on (a failure to
    // start it is only kept for its status), the main window. Once done it
    // only makes sure the main window is open. Throws Error (nothing it
    // started stays running).
    void start_main();
    // start_main, then the unlock window is closed; answers its error text
    // instead when it fails (the unlock window stays).
    void finish_unlock(store::FinishUnlockReply reply);

    // StartShell
    std::filesystem::path data_dir() const override { return data_dir_; }
    void post_finish_unlock(store::FinishUnlockReply reply) override;
    void open_window(const shell::WindowSpec& window) override;
    void quit(int exit_code) override;

    // Throws Error "The mail is already unlocked" after the normal start and
    // "Tanglewick is already unlocking the mail" while another unlock, start
    // again or database encryption runs. Any thread.
    UnlockTicket begin_unlock();
    // Starts the database-encryption thread, which keeps the ticket until
    // the start it finishes has answered. Throws Error when no thread can
    // be started.
    void start_database_encryption(UnlockTicket ticket);

    // Held while keys.json and the secret store's recovery-key entry are
    // changed or read together (unlocking, starting again, a new recovery
    // key, marking it saved, showing it), so that no interleaving leaves a
    // saved key that no longer opens the mail. Never held on the main thread
    // for long: it only tries it.
    std::mutex& key_files_mutex() { return key_files_; }

    // From a blocking thread: shows the save dialog attached to the window
    // `parent` on the main thread and waits for the answer; nothing when it
    // was cancelled or the program is closing.
    std::optional<std::filesystem::path> ask_save_path(const std::string& parent, shell::SaveDialogSpec spec);
    // The same for a dialog that opens files or a folder; an empty list when
    // it was cancelled or the program is closing. A test build given
    // answers (see dialog_answers.h) takes them instead of showing either.
    std::vector<std::filesystem::path> ask_open_paths(const std::string& parent, shell::OpenDialogSpec spec);

    // Queues `job` for the main thread; false once the program is closing
    // (queued jobs then never run, and what they hold is released).
    bool post_to_main(std::function<void()> job);

    // From a command thread: runs `job` on the main thread and waits for
    // it; its exception is rethrown here. Throws Error "Tanglewick is
    // closing" when the program ends before it ran.
    void run_on_main(std::function<void()> job);

    // Brings the main window, else the unlock window, to the front.
    void present();
    // Main thread. Brings the main window back: un-minimised, shown and
    // focused, built again after the normal start when it was closed while
    // another window stayed open. Failures are only logged.
    void show_main_window();
    // Main thread. Quitting asked from outside a window (the tray).
    QuitRequest& quit_request() { return *quit_request_; }
    // The tray icon; null without one.
    const std::shared_ptr<TrayIcon>& tray_icon() const { return tray_icon_; }

    // At the end of the main loop: stops the remote access server (waiting
    // at most 5 s for its connections), refuses further main-thread jobs
    // and releases the queued ones, so that no thread waits for them, takes
    // the tray icon down and removes the copies of opened attachments. Main
    // thread.
    void close();

private:
    friend class UnlockTicket;
    void end_unlock();
    void register_state(std::shared_ptr<state::AppState> state);
    std::shared_ptr<sync::SyncManager> sync_manager();
    void start_sync_or_undo(sync::SyncManager& manager);
    void ensure_main_window();
    void start_tray();

    shell::Application& app_;
    shell::AsyncRuntime& runtime_;
    const std::filesystem::path data_dir_;
    std::shared_ptr<TrayBadge> tray_;
    // The remote viewers' share of every event, for the program's life.
    const std::shared_ptr<remote::EventHub> event_hub_;
    std::shared_ptr<TrayIcon> tray_icon_;
    std::shared_ptr<QuitRequest> quit_request_;
    shell::MainThreadGate main_gate_;  // closed once closing
    const shell::TaskDialogs dialogs_;

    mutable std::mutex state_mutex_;
    std::shared_ptr<state::AppState> state_;
    bool unlocking_ = false;

    // Kept across failed starts, so that a retry's workers wait for the
    // previous attempt's to end (one lane per account).
    std::shared_ptr<sync::SyncManager> sync_;
    bool store_encryption_started_ = false;
    std::mutex key_files_;
};

}  // namespace tw::app
