#include "store/store_encryption.h"

#include "base/error.h"
#include "base/named_thread.h"
#include "store/key_cache.h"
#include "store/message_files.h"
#include "store/store_layout.h"
#include "store/store_status.h"

namespace tw::store {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t files_per_progress_step = 200;

bool store_is_open(const fs::path& data_dir) {
    try {
        (void)store_keys(data_dir);
        return true;
    } catch (const Error&) {
        return false;
    }
}

std::size_t encrypt_all(const std::vector<PlainMessageFile>& files, const fs::path& data_dir,
                        const StatusSink& report) {
    std::size_t failures = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i % files_per_progress_step == 0)
            report("encrypting " + std::to_string(100 * i / files.size()) + "%");
        try {
            encrypt_plain_message_file(data_dir, files[i].path, files[i].account_id, files[i].message_id);
        } catch (const Error&) {
            ++failures;
        }
    }
    return failures;
}

}  // namespace

void store_encrypt_thread(const fs::path& data_dir, const StatusSink& report) {
    try {
        const std::vector<PlainMessageFile> files = list_plain_message_files(data_dir / mail_folder_name);
        const std::size_t failures = encrypt_all(files, data_dir, report);
        if (failures == 0) report("on");
        else
            report("on (" + std::to_string(failures) +
                   " files could not be encrypted; they are tried again next time)");
    } catch (const std::exception& error) {
        // Nothing may leave a detached thread; the files stay plain for next time.
        log_diagnostic(std::string("encrypting message files stopped: ") + error.what());
    }
}

void store_encrypt_thread(const fs::path& data_dir) {
    store_encrypt_thread(data_dir, set_store_status);
}

bool start_store_encryption(const fs::path& data_dir) {
    if (!store_is_open(data_dir)) return false;
    std::error_code error;
    if (!fs::is_directory(data_dir / mail_folder_name, error)) return false;
    // A thread that cannot start is tried again at the next start.
    return start_named_thread("store-encrypt", [data_dir] { store_encrypt_thread(data_dir); });
}

}  // namespace tw::store
