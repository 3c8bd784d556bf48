#include "store/key_cache.h"

#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <variant>

#include "base/error.h"
#include "store/open_store.h"

namespace tw::store {
namespace {

using Entry = std::variant<SharedStoreKeys, std::string>;

// Process-wide by design: threads of every kind read it, open_store writes
// it. The lock is held only for a lookup or a replacement, never while the
// secret store or the disk is used.
struct Cache {
    std::shared_mutex lock;
    std::map<std::string, Entry> entries;
};

Cache& cache() {
    static Cache instance;
    return instance;
}

std::optional<Entry> lookup(const std::filesystem::path& data_dir) {
    auto& c = cache();
    std::shared_lock guard(c.lock);
    const auto it = c.entries.find(data_dir.string());
    if (it == c.entries.end()) return std::nullopt;
    return it->second;
}

void replace(const std::filesystem::path& data_dir, Entry entry) {
    auto& c = cache();
    std::unique_lock guard(c.lock);
    c.entries.insert_or_assign(data_dir.string(), std::move(entry));
}

SharedStoreKeys keys_or_throw(const Entry& entry) {
    if (const auto* keys = std::get_if<SharedStoreKeys>(&entry)) return *keys;
    throw Error(std::get<std::string>(entry));
}

}  // namespace

SharedStoreKeys store_keys(const std::filesystem::path& data_dir) {
    if (auto entry = lookup(data_dir)) return keys_or_throw(*entry);
    try {
        open_store(data_dir);
    } catch (const Error&) {
        // Cached by open_store; answered below.
    }
    if (auto entry = lookup(data_dir)) return keys_or_throw(*entry);
    throw Error(std::string(key_missing_text));
}

DatabaseKeyText database_key(const std::filesystem::path& data_dir) {
    return database_key_text(store_keys(data_dir)->raw);
}

void remember_store_keys(const std::filesystem::path& data_dir, SharedStoreKeys keys) {
    replace(data_dir, std::move(keys));
}

void remember_store_error(const std::filesystem::path& data_dir, std::string error_text) {
    replace(data_dir, std::move(error_text));
}

}  // namespace tw::store
