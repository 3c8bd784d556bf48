#pragma once
// A data directory whose store key sits in the real key cache, so that
// staging files are sealed and opened exactly as in the program, without a
// desktop keyring.
#include <memory>

#include "base/random.h"
#include "store/key_cache.h"
#include "store/store_key.h"
#include "support/temp_dir.h"

namespace tw::test {

struct KeyedDataDir {
    TempDir dir;
    KeyedDataDir() {
        store::remember_store_keys(dir.path(),
                                   std::make_shared<const store::StoreKeys>(random_array<32>()));
    }
    const std::filesystem::path& path() const { return dir.path(); }
};

}  // namespace tw::test
