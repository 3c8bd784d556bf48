#include "store/unlock_flow.h"

#include "base/error.h"
#include "store/db/database_encryption.h"
#include "store/store_layout.h"
#include "store/store_status.h"
#include "store/unlock_state.h"

namespace tw::store {

UnlockState read_unlock_state(const std::filesystem::path& data_dir) {
    std::string state = unlock_state();
    return {store_has_mail(data_dir), std::move(state)};
}

std::optional<std::string> run_finish_unlock(UnlockShell& shell) {
    FinishUnlockReply reply;
    std::future<std::optional<std::string>> answer = reply.get_future();
    try {
        shell.post_finish_unlock(std::move(reply));
    } catch (const Error& error) {
        return std::string(error.message());
    }
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return std::string(closed_channel_text);
    }
}

void database_encrypt_thread(UnlockShell& shell) {
    try {
        db::encrypt_plain_database(shell.data_dir() / database_file_name);
    } catch (const std::exception& error) {
        set_store_status(std::string("off: the database could not be encrypted (") + error.what() +
                         "). Tanglewick tries again when it next starts.");
    }
    if (const auto error_text = run_finish_unlock(shell)) set_unlock_state("failed: " + *error_text);
}

}  // namespace tw::store
