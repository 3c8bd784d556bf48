#pragma once
// The backup file: a 61-byte clear header (magic, Argon2id salt and costs,
// nonce prefix, password check), then AES-256-GCM chunks of at most 1 MiB
// that carry a raw DEFLATE stream of records. Integers are little-endian
// except the chunk counter inside a nonce. These constants and the header
// codec are shared by the writer, the reader and the tests.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/error.h"

namespace tw::archive {

inline constexpr std::string_view backup_magic = "TGBACKUP1\n";
inline constexpr std::size_t backup_header_size = 61;
inline constexpr std::size_t backup_salt_size = 16;
inline constexpr std::size_t backup_nonce_prefix_size = 7;
inline constexpr std::size_t backup_check_size = 16;
inline constexpr std::size_t backup_key_size = 32;
inline constexpr std::size_t backup_tag_size = 16;
inline constexpr std::size_t backup_nonce_size = 12;

// Compressed bytes per chunk: every chunk but the last carries exactly this
// much; the last from 1 byte up to it.
inline constexpr std::size_t backup_chunk_data = 1u << 20;
inline constexpr std::size_t backup_max_chunk_length = backup_chunk_data + backup_tag_size;

// What a reader accepts in one record; beyond is damage.
inline constexpr std::uint32_t backup_max_json_length = 64u << 20;
inline constexpr std::uint32_t backup_max_data_length = 512u << 20;

// Argon2id costs a writer uses, and the most a reader will spend on a
// header (1 GiB, 16 passes, 8 lanes).
struct Argon2Costs {
    std::uint32_t memory_kib = 65536;
    std::uint32_t time = 3;
    std::uint32_t lanes = 1;
};
inline constexpr std::uint32_t backup_max_memory_kib = 1u << 20;
inline constexpr std::uint32_t backup_max_time = 16;
inline constexpr std::uint32_t backup_max_lanes = 8;

enum class BackupRecordKind : std::uint8_t { header = 1, message = 2, end = 9 };

// The texts the user sees.
inline constexpr std::string_view not_a_backup_text = "This is not a Tanglewick backup file.";
inline constexpr std::string_view wrong_password_text = "That password does not open this backup.";
inline constexpr std::string_view damaged_backup_text =
    "This backup file is damaged, so it cannot be restored completely.";

// Which of the backup's own faults an error is, so that a restore can tell a
// wrong password from damage without comparing texts.
enum class BackupFault { not_a_backup, wrong_password, damaged };

class BackupError : public Error {
public:
    explicit BackupError(BackupFault fault);
    BackupFault fault() const noexcept { return fault_; }

private:
    BackupFault fault_;
};

struct BackupHeader {
    std::array<std::uint8_t, backup_salt_size> salt{};
    Argon2Costs costs;
    std::array<std::uint8_t, backup_nonce_prefix_size> nonce_prefix{};
    std::array<std::uint8_t, backup_check_size> check{};
};

using HeaderBytes = std::array<std::uint8_t, backup_header_size>;

HeaderBytes encode_backup_header(const BackupHeader& header);

// Reads the header's fields. Throws BackupError(not_a_backup) for a wrong
// magic; the costs are not checked here (see check_argon2_costs).
BackupHeader decode_backup_header(std::span<const std::uint8_t, backup_header_size> bytes);

// Little-endian 32-bit integers, as the file writes its lengths and costs.
std::array<std::uint8_t, 4> u32_le_bytes(std::uint32_t value);
std::uint32_t read_u32_le(const std::uint8_t* bytes);

// The nonce of chunk `counter`: prefix, counter big-endian, final flag.
std::array<std::uint8_t, backup_nonce_size> chunk_nonce(
    std::span<const std::uint8_t, backup_nonce_prefix_size> prefix, std::uint32_t counter, bool final_chunk);

}  // namespace tw::archive
