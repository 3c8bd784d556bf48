#include "store/unlock.h"

#include <optional>

#include <openssl/crypto.h>

#include "base/error.h"
#include "store/key_cache.h"
#include "store/key_files.h"
#include "store/open_store.h"
#include "store/recovery_key.h"
#include "store/secret_entries.h"
#include "store/store_key.h"
#include "store/store_status.h"

namespace tw::store {
namespace fs = std::filesystem;
namespace {

// Wipes a key's bytes when the unlock ends, however it ends.
struct WipedKey {
    RawKey bytes{};
    ~WipedKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

}  // namespace

void unlock_with_recovery_key(const fs::path& data_dir, std::string_view typed) {
    std::string data = parse_recovery_key(typed);
    WipedKey key;
    open_key_file(data_dir, data, key.bytes);
    // Without store.json there is nothing to compare with; the key opened
    // from keys.json is authenticated, and the store it belongs to is the
    // one its mail needs.
    const std::optional<records::Meta> meta = read_meta_file(data_dir);
    if (meta && key_check_value(key.bytes) != meta->check) throw Error(std::string(wrong_recovery_key_text));
    save_store_key(key.bytes);
    set_secret(recovery_key_entry, format_recovery_key(data));
    OPENSSL_cleanse(data.data(), data.size());
    open_store(data_dir);
    set_store_status("on");
}

std::string new_recovery_key(const fs::path& data_dir) {
    const SharedStoreKeys keys = store_keys(data_dir);
    const std::string recovery_key = generate_recovery_key();
    write_key_file(data_dir, keys->raw, recovery_key);
    set_secret(recovery_key_entry, recovery_key);
    return recovery_key;
}

std::string read_recovery_key(const fs::path& data_dir) {
    store_keys(data_dir);
    auto text = get_secret(recovery_key_entry);
    if (!text) throw Error("The recovery key is not on this computer any more. Make a new one.");
    return std::move(*text);
}

}  // namespace tw::store
