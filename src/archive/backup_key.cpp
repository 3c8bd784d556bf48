/*
 * Derives the backup key from a password, and from that key the check value stored in the header.
 * The costs are bounded first, then Argon2id fills the key in place. The check is an HMAC under
 * the finished key, so a password can be tested only by paying for the full derivation.
 */
#include "archive/backup_key.h"

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <string>

#include "base/openssl.h"

namespace tw::archive {
namespace {

// Any fixed text of 23 ASCII characters; writer and reader must agree.
constexpr std::string_view password_check_label = "tanglewick backup check";
// A different label changes every check value, and existing backups would then refuse their right
// password.
static_assert(password_check_label.size() == 23);

}  // namespace

// A plain memset on memory about to die may be optimised away; OPENSSL_cleanse is not. Each copy
// of a key wipes its own bytes.
BackupKey::~BackupKey() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

void check_argon2_costs(const Argon2Costs& costs) {
    if (costs.memory_kib > backup_max_memory_kib || costs.time > backup_max_time || costs.lanes < 1 ||
        costs.lanes > backup_max_lanes)
        throw BackupError(BackupFault::not_a_backup);
}

BackupKey derive_backup_key(std::string_view password, std::span<const std::uint8_t, backup_salt_size> salt,
                            const Argon2Costs& costs) {
    // Must precede the hash, since Argon2 allocates what the costs ask for, and a 32-bit KiB count
    // can ask for almost 4 TiB.
    check_argon2_costs(costs);
    BackupKey key;
    const int result = argon2id_hash_raw(costs.time, costs.memory_kib, costs.lanes, password.data(), password.size(),
                                         salt.data(), salt.size(), key.bytes().data(), key.bytes().size());
    if (result != ARGON2_OK) throw Error(argon2_error_message(result));
    return key;
}

std::array<std::uint8_t, backup_check_size> backup_password_check(const BackupKey& key) {
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> mac{};
    unsigned int mac_size = 0;
    if (HMAC(EVP_sha256(), key.bytes().data(), static_cast<int>(key.bytes().size()),
             reinterpret_cast<const unsigned char*>(password_check_label.data()), password_check_label.size(),
             mac.data(), &mac_size) == nullptr)
        ossl::abort_with_error_text("fatal: HMAC-SHA-256 (", ")");
    // SHA-256 gives 32 bytes, of which the first 16 are kept; the whole buffer is then wiped.
    std::array<std::uint8_t, backup_check_size> check{};
    std::copy_n(mac.begin(), check.size(), check.begin());
    OPENSSL_cleanse(mac.data(), mac.size());
    return check;
}

}  // namespace tw::archive
