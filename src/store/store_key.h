#pragma once
// The store key: one random 256-bit key per data directory that seals every
// message and staging file and yields the database key. StoreKeys is the
// unlocked key, immutable and shared; it is obtained through the key cache
// (store/key_cache.h).
#include <cstddef>
#include <string>
#include <string_view>

#include "store/sealed_file.h"

namespace tw::store {

struct StoreKeys {
    explicit StoreKeys(const RawKey& key) : gcm(key), raw(key) {}
    StoreKeys(const StoreKeys&) = delete;
    StoreKeys& operator=(const StoreKeys&) = delete;
    ~StoreKeys();

    GcmKey gcm;  // seals and opens the store's files
    RawKey raw;  // for derivations and rewrapping
};

// The check value kept in store.json: the first 16 bytes of an HMAC-SHA-256
// of a fixed label under the key, as 32 lower-case hex digits.
std::string key_check_value(const RawKey& key);

// The database key text, wiped from memory when it goes (moving it wipes the
// source). It is written once into a buffer of its final size, so that no
// stale copy of it is left behind by a reallocation.
class DatabaseKeyText {
public:
    DatabaseKeyText() = default;
    DatabaseKeyText(DatabaseKeyText&& other) noexcept;
    DatabaseKeyText& operator=(DatabaseKeyText&& other) noexcept;
    DatabaseKeyText(const DatabaseKeyText&) = delete;
    DatabaseKeyText& operator=(const DatabaseKeyText&) = delete;
    ~DatabaseKeyText();

    // A text of `size` characters to be written through data().
    explicit DatabaseKeyText(std::size_t size);

    char* data() { return text_.data(); }
    const char* data() const { return text_.data(); }
    std::size_t size() const { return text_.size(); }
    std::string_view view() const { return text_; }

private:
    std::string text_;
};

// The raw-key text SQLCipher takes: "x'" + 64 upper-case hex digits of an
// HMAC-SHA-256 of another fixed label under the key + "'".
DatabaseKeyText database_key_text(const RawKey& key);

}  // namespace tw::store
