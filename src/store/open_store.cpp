#include "store/open_store.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <optional>
#include <sys/stat.h>

#include "base/error.h"
#include "base/os_error.h"
#include "base/random.h"
#include "store/file_io.h"
#include "store/key_cache.h"
#include "store/key_files.h"
#include "store/recovery_key.h"
#include "store/secret_entries.h"
#include "store/store_layout.h"
#include "store/store_status.h"

namespace tw::store {
namespace fs = std::filesystem;
namespace {

// Starts a fresh store with `kept` or a new key and answers the key.
// `holds_sealed_data` is store_has_sealed_data of the directory.
RawKey start_fresh_store(const fs::path& data_dir, const std::optional<RawKey>& kept, bool holds_sealed_data) {
    // keys.json belongs to the old store, except when sealed data is still
    // here: then it may be the only way back to that data.
    if (!holds_sealed_data) {
        std::error_code ignored;
        fs::remove(data_dir / key_file_name, ignored);
    }
    RawKey key{};
    if (kept) {
        key = *kept;
    } else {
        random_bytes(key);
        save_store_key(key);
        const auto read_back = read_store_key();
        if (!read_back || *read_back != key)
            throw Error("Your desktop's keyring did not keep Tanglewick's store key");
    }
    write_meta_file(data_dir, records::Meta{.version = 1, .check = key_check_value(key)});
    return key;
}

// keys.json and the recovery-key entry, made when keys.json is missing.
void ensure_key_file(const fs::path& data_dir, const RawKey& key) {
    if (entry_exists(data_dir / key_file_name)) return;
    const std::string recovery_key = generate_recovery_key();
    write_key_file(data_dir, key, recovery_key);
    set_secret(recovery_key_entry, recovery_key);
}

RawKey find_or_make_key(const fs::path& data_dir) {
    const std::optional<records::Meta> meta = read_meta_file(data_dir);
    const std::optional<RawKey> key = read_store_key();
    if (key && meta) {
        if (key_check_value(*key) == meta->check) return *key;
        if (store_has_mail(data_dir)) throw Error(std::string(key_mismatch_text));
        return start_fresh_store(data_dir, key, store_has_sealed_data(data_dir));
    }
    if (key) return start_fresh_store(data_dir, key, store_has_sealed_data(data_dir));
    if ((meta && store_has_mail(data_dir)) || store_has_sealed_data(data_dir))
        throw Error(std::string(key_missing_text));
    return start_fresh_store(data_dir, std::nullopt, false);
}

std::string set_aside_folder_name() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H%M%S", &local);
    return std::string("Locked mail, set aside ") + stamp;
}

// A folder of that name made twice in one second would let the second
// start-again overwrite what the first set aside: the folder must be new.
void make_new_private_folder(const fs::path& data_dir, const fs::path& folder) {
    create_private_directories(data_dir);
    if (::mkdir(folder.c_str(), 0700) != 0) throw Error(os_error_text(errno));
}

}  // namespace

void open_store(const fs::path& data_dir) {
    try {
        const RawKey key = find_or_make_key(data_dir);
        ensure_key_file(data_dir, key);
        remember_store_keys(data_dir, std::make_shared<const StoreKeys>(key));
    } catch (const std::exception& error) {
        const std::string text = error.what();
        remember_store_error(data_dir, text);
        set_store_status("off: " + text);
        throw Error(text);
    }
}

std::string reset_store(const fs::path& data_dir) {
    const std::string name = set_aside_folder_name();
    const fs::path folder = data_dir / name;
    make_new_private_folder(data_dir, folder);
    const std::string database(database_file_name);
    const std::string items[] = {database, database + "-wal", database + "-shm", std::string(mail_folder_name),
                                 "remote", std::string(meta_file_name), std::string(key_file_name)};
    for (const std::string& item : items) {
        const fs::path from = data_dir / item;
        if (!entry_exists(from)) continue;
        if (std::rename(from.c_str(), (folder / item).c_str()) != 0)
            throw Error("could not move " + item + " aside");
    }
    delete_secret(store_key_entry);
    delete_secret(recovery_key_entry);
    open_store(data_dir);
    set_store_status("on");
    return name;
}

}  // namespace tw::store
