// The commands of the unlock window: unlocking with the recovery key,
// starting again without it, quitting, and the state the page polls. Unlock
// and start again run one at a time and only before the normal start.
#include <mutex>
#include <optional>
#include <string>

#include "base/secret_text.h"
#include "records/codec.h"
#include "service/commands/command_table.h"
#include "store/db/connection.h"
#include "store/open_store.h"
#include "store/store_layout.h"
#include "store/unlock.h"
#include "store/unlock_flow.h"
#include "store/unlock_state.h"

namespace tw::commands {
namespace {

// Runs the normal start on the main thread and waits for it; its error
// text fails the command (the unlock window then stays open).
void finish_start(app::Desktop& desktop) {
    if (const std::optional<std::string> error = store::run_finish_unlock(desktop)) throw Error(*error);
}

Result unlock_store(Invocation& call) {
    app::Desktop& desktop = call.app();
    const SecretText code(call.arg<std::string>("code"));
    app::UnlockTicket ticket = desktop.begin_unlock();
    {
        std::lock_guard key_files(desktop.key_files_mutex());
        store::unlock_with_recovery_key(desktop.data_dir(), code.view());
    }
    if (!store::db::is_plain_sqlite(desktop.data_dir() / store::database_file_name)) {
        finish_start(desktop);
        return null_result();
    }
    store::set_unlock_state("encrypting");
    desktop.start_database_encryption(std::move(ticket));
    return null_result();
}

Result start_again(Invocation& call) {
    app::Desktop& desktop = call.app();
    app::UnlockTicket ticket = desktop.begin_unlock();
    std::string folder;
    {
        std::lock_guard key_files(desktop.key_files_mutex());
        folder = store::reset_store(desktop.data_dir());
    }
    finish_start(desktop);
    return json_result(nlohmann::json(folder));
}

Result quit_app(Invocation& call) {
    app::exit_app(call.app());
    return null_result();
}

Result unlock_state(Invocation& call) {
    return records::write_compact(store::read_unlock_state(call.app().data_dir()));
}

constexpr Command kCommands[] = {
    {"unlock_store", Run::blocking, unlock_store},
    {"start_again", Run::blocking, start_again},
    {"quit_app", Run::at_once, quit_app},
    {"unlock_state", Run::at_once, unlock_state},
};

}  // namespace

std::span<const Command> unlock_commands() { return kCommands; }

}  // namespace tw::commands
