#pragma once
// The backup key: Argon2id (version 0x13) of the password with the header's
// salt and costs, and the 16 bytes a header carries to check a password
// before any chunk is opened.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "archive/backup_format.h"

namespace tw::archive {

// 32 key bytes, wiped when the key goes out of scope.
class BackupKey {
public:
    BackupKey() = default;
    BackupKey(const BackupKey&) = default;
    BackupKey& operator=(const BackupKey&) = default;
    ~BackupKey();

    std::span<const std::uint8_t, backup_key_size> bytes() const { return bytes_; }
    std::span<std::uint8_t, backup_key_size> bytes() { return bytes_; }

private:
    std::array<std::uint8_t, backup_key_size> bytes_{};
};

// Refuses costs beyond what a reader will spend (1 GiB, 16 passes, lanes
// 1 to 8) with BackupError(not_a_backup), before any key work.
void check_argon2_costs(const Argon2Costs& costs);

// Argon2id of the UTF-8 password, no secret and no associated data. Costs
// beyond the reader's bounds fail as above; costs Argon2 itself refuses
// (memory below 8 KiB per lane, time 0) fail with Argon2's own text.
BackupKey derive_backup_key(std::string_view password, std::span<const std::uint8_t, backup_salt_size> salt,
                            const Argon2Costs& costs);

// The first 16 bytes of HMAC-SHA-256 of a fixed label under the key.
std::array<std::uint8_t, backup_check_size> backup_password_check(const BackupKey& key);

}  // namespace tw::archive
