// The recovery-key commands of the settings: its status, marking it saved,
// and showing, renewing or saving it to a file behind the user check.
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <openssl/crypto.h>

#include "base/secret_text.h"
#include "service/commands/command_table.h"
#include "service/commands/recovery_file.h"
#include "store/file_io.h"
#include "store/key_files.h"
#include "store/recovery_key.h"
#include "store/store_status.h"
#include "store/unlock.h"

namespace tw::commands {
namespace {

constexpr const char* kCancelledText = "cancelled";
constexpr const char* kKeyGoneText = "The recovery key is not on this computer any more. Make a new one.";
constexpr const char* kKeyBusyText = "Tanglewick is changing the recovery key. Try again in a moment.";

// Asks the system to confirm the person at the computer, unless keys.json
// says the key was never marked saved (it may then be shown freely). A
// missing or unreadable keys.json asks as well: the check fails closed.
void recovery_user_check(app::Desktop& desktop) {
    const auto [exists, saved] = store::recovery_file_state(desktop.data_dir());
    if (exists && !saved) return;
    if (!desktop.user_check()) throw Error(kCancelledText);
}

// The saved recovery key, provided it opens this data folder's keys.json:
// the secret-store entry is shared by every data folder, and a key of
// another one must never be shown as this mail's.
SecretText verified_recovery_key(const std::filesystem::path& data_dir) {
    SecretText key(store::read_recovery_key(data_dir));
    store::read_key_file(data_dir);  // a missing or damaged keys.json says so itself
    store::RawKey opened{};
    bool opens = false;
    try {
        const SecretText data(store::parse_recovery_key(key.view()));
        store::open_key_file(data_dir, data.view(), opened);
        opens = true;
    } catch (const Error&) {
    }
    OPENSSL_cleanse(opened.data(), opened.size());
    if (!opens) throw Error(kKeyGoneText);
    return key;
}

SecretText locked_verified_key(app::Desktop& desktop) {
    std::lock_guard key_files(desktop.key_files_mutex());
    return verified_recovery_key(desktop.data_dir());
}

Result recovery_new(Invocation& call) {
    call.window();
    call.state();
    app::Desktop& desktop = call.app();
    recovery_user_check(desktop);
    std::lock_guard key_files(desktop.key_files_mutex());
    return json_result(nlohmann::json(store::new_recovery_key(desktop.data_dir())));
}

Result recovery_show(Invocation& call) {
    call.window();
    call.state();
    app::Desktop& desktop = call.app();
    recovery_user_check(desktop);
    return json_result(nlohmann::json(locked_verified_key(desktop).view()));
}

Result recovery_save_file(Invocation& call) {
    const std::string& window = call.window();
    call.state();
    app::Desktop& desktop = call.app();
    recovery_user_check(desktop);
    const SecretText key = locked_verified_key(desktop);
    shell::SaveDialogSpec dialog{"Save your recovery key", "Tanglewick recovery key.txt", "Text", {"txt"}};
    const std::optional<std::filesystem::path> path = desktop.ask_save_path(window, std::move(dialog));
    if (!path) return json_result(nlohmann::json(false));
    const SecretText file(recovery_file_text(key.view(), local_date(), computer_name()));
    store::write_file_synced(*path, file.view(), store::ExistingFile::made_owner_only);
    return json_result(nlohmann::json(true));
}

// At once on the main thread: it never waits for a renewal in progress.
Result recovery_saved(Invocation& call) {
    call.state();
    app::Desktop& desktop = call.app();
    std::unique_lock key_files(desktop.key_files_mutex(), std::try_to_lock);
    if (!key_files.owns_lock()) throw Error(kKeyBusyText);
    store::mark_recovery_key_saved(desktop.data_dir());
    return null_result();
}

Result recovery_status(Invocation& call) {
    call.state();
    const auto [exists, saved] = store::recovery_file_state(call.app().data_dir());
    nlohmann::ordered_json status;
    status["exists"] = exists;
    status["saved"] = saved;
    status["status"] = store::store_status();
    return json_result(status);
}

constexpr Command kCommands[] = {
    {"recovery_new", Run::blocking, recovery_new},
    {"recovery_show", Run::blocking, recovery_show},
    {"recovery_save_file", Run::blocking, recovery_save_file},
    {"recovery_saved", Run::at_once, recovery_saved},
    {"recovery_status", Run::at_once, recovery_status},
};

}  // namespace

std::span<const Command> recovery_commands() { return kCommands; }

}  // namespace tw::commands
