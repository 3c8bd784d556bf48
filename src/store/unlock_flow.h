#pragma once
// The unlock flow: when the store key cannot be had, or the database is still
// plain, the program shows a small unlock window instead of its main window
// and finishes its start-up later on the main thread. The shell (windows and
// its main loop) sits behind UnlockShell, so this flow holds no toolkit code.
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "records/record.h"

namespace tw::store {

// What the unlock page polls: whether the data directory holds mail, and the
// unlock state text.
struct UnlockState {
    bool has_data = false;
    std::string state{};

    bool operator==(const UnlockState&) const = default;
};

// A window of the embedded front end. The shell adds its own web-view
// arguments, decorations and placement.
struct WindowSpec {
    std::string_view label;
    std::string_view page;
    std::string_view title;
    int width = 0;
    int height = 0;
};

inline constexpr WindowSpec unlock_window{"unlock", "index.html?view=unlock", "Tanglewick", 560, 620};

// The sending end of the answer of the shell's finish_unlock: nothing when
// the main window and everything behind it run, else the start-up error's
// text. Dropping it unsent tells the waiting side the answer never comes.
using FinishUnlockReply = std::promise<std::optional<std::string>>;

inline constexpr std::string_view closed_channel_text = "receiving on a closed channel";

class UnlockShell {
public:
    virtual ~UnlockShell() = default;
    // The data directory of this run.
    virtual std::filesystem::path data_dir() const = 0;
    // Builds and shows the window. Throws Error with the shell's text.
    virtual void open_window(const WindowSpec& window) = 0;
    // Has the main thread run finish_unlock with `reply`. Throws Error with
    // the shell's text when it cannot (its loop has ended).
    virtual void post_finish_unlock(FinishUnlockReply reply) = 0;
    // Ends the shell's event loop; the program then exits with that code.
    virtual void quit(int exit_code) = 0;
};

// The unlock state and whether the data directory holds mail. Never fails.
UnlockState read_unlock_state(const std::filesystem::path& data_dir);

// Sets the unlock state to "encrypting" or "unlock", then opens the unlock
// window. Throws the shell's Error when the window cannot be built.
void open_unlock_window(UnlockShell& shell, bool encrypting);

// Runs finish_unlock on the main thread and blocks this thread (never the
// main one) for its answer: nothing on success, else the error text, the
// shell's refusal text, or closed_channel_text when no answer can come.
std::optional<std::string> run_finish_unlock(UnlockShell& shell);

// Ends the program with exit code 0 (the quit command).
void exit_app(UnlockShell& shell);

// Body of the one-time database encryption thread: encrypts the data
// directory's plain database; on failure sets the store status "off: the
// database could not be encrypted (...). Tanglewick tries again when it next
// starts." and goes on with the plain one. Then finishes the start-up; an
// error there sets the unlock state "failed: <text>". Never throws.
void database_encrypt_thread(UnlockShell& shell);

}  // namespace tw::store

namespace tw::records {

template <>
struct Record<store::UnlockState> {
    static constexpr std::string_view name = "UnlockState";
    static constexpr Travel travel = Travel::write;
    static constexpr auto fields = std::tuple{
        field("has_data", &store::UnlockState::has_data),
        field("state", &store::UnlockState::state),
    };
};

}  // namespace tw::records
