#pragma once
// The store key: one random 256-bit key per data directory that seals every
// message and staging file and yields the database key. StoreKeys is the
// unlocked key, immutable and shared; it is obtained through the key cache
// (store/key_cache.h).
#include <string>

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

// The raw-key text SQLCipher takes: "x'" + 64 upper-case hex digits of an
// HMAC-SHA-256 of another fixed label under the key + "'".
std::string database_key_text(const RawKey& key);

}  // namespace tw::store
