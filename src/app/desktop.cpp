#include "app/desktop.h"

#include <glib.h>

#include <utility>

#include "app/windows.h"
#include "base/error.h"
#include "base/named_thread.h"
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

UnlockTicket::UnlockTicket(UnlockTicket&& other) noexcept : desktop_(std::exchange(other.desktop_, nullptr)) {}

UnlockTicket::~UnlockTicket() {
    if (desktop_ != nullptr) desktop_->end_unlock();
}

Desktop::Desktop(shell::Application& app, AsyncRuntime& runtime, fs::path data_dir)
    : user_check([] { return store::user_check_task(); }),
      app_(app),
      runtime_(runtime),
      data_dir_(std::move(data_dir)),
      tray_(std::make_shared<TrayBadge>()),
      open_(std::make_shared<std::atomic<bool>>(true)) {}

Desktop::~Desktop() = default;

std::shared_ptr<AppState> Desktop::state() const {
    std::lock_guard lock(state_mutex_);
    return state_;
}

void Desktop::register_state(std::shared_ptr<AppState> state) {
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
    if (!start_named_thread("db-encrypt", [run] { store::database_encrypt_thread(*run->desktop); })) {
        throw Error("failed to spawn thread");
    }
}

std::optional<fs::path> Desktop::ask_save_path(const std::string& parent, shell::SaveDialogSpec spec) {
    auto answer = std::make_shared<std::promise<std::optional<fs::path>>>();
    std::future<std::optional<fs::path>> chosen = answer->get_future();
    const bool posted = post_to_main([this, parent, spec = std::move(spec), answer] {
        shell::ask_save_path(app_, parent, spec, [answer](std::optional<fs::path> path) {
            answer->set_value(std::move(path));
        });
    });
    if (!posted) return std::nullopt;
    try {
        return chosen.get();
    } catch (const std::future_error&) {
        return std::nullopt;  // the program closed before the dialog was shown
    }
}

bool Desktop::post_to_main(std::function<void()> job) {
    if (!open_->load()) return false;
    shell::post_to_main_thread([open = open_, job = std::move(job)] {
        if (open->load()) job();
    });
    return true;
}

void Desktop::present() {
    if (!app_.present_window(kMainWindow)) app_.present_window(kUnlockWindow);
}

void Desktop::close() {
    open_->store(false);
    // Dialogs close with their windows and answer "cancelled".
    for (const std::string& label : app_.window_labels()) app_.destroy_window(label);
    for (int turn = 0; turn < kDrainTurns && g_main_context_pending(nullptr); ++turn) {
        g_main_context_iteration(nullptr, FALSE);
    }
}

}  // namespace tw::app
