#pragma once
// The store's part of the unlock flow: when the store key cannot be had, or
// the database is still plain, the program shows a small unlock window
// instead of its main window and finishes its start-up later on the main
// thread. The store keeps the unlock state the window's page polls and the
// one-time encryption of a plain database; the window itself and quitting
// belong to the program's start-up, which implements UnlockShell.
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

// The sending end of the answer of the shell's finish_unlock: nothing when
// the main window and everything behind it run, else the start-up error's
// text. Dropping it unsent tells the waiting side the answer never comes.
using FinishUnlockReply = std::promise<std::optional<std::string>>;

inline constexpr std::string_view closed_channel_text = "receiving on a closed channel";

// What the store's part of the flow needs of the program's start-up.
class UnlockShell {
public:
    virtual ~UnlockShell() = default;
    // The data directory of this run.
    virtual std::filesystem::path data_dir() const = 0;
    // Has the main thread run finish_unlock with `reply`. Throws Error with
    // the shell's text when it cannot (its loop has ended).
    virtual void post_finish_unlock(FinishUnlockReply reply) = 0;
};

// The unlock state and whether the data directory holds mail. Never fails.
UnlockState read_unlock_state(const std::filesystem::path& data_dir);

// Runs finish_unlock on the main thread and blocks this thread (never the
// main one) for its answer: nothing on success, else the error text, the
// shell's refusal text, or closed_channel_text when no answer can come.
std::optional<std::string> run_finish_unlock(UnlockShell& shell);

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
