/*
 * Converts the backup header between its fields and its 61 bytes, builds chunk nonces and gives
 * each fault its text. Encoding and decoding use the same offsets, so a change to one of them
 * changes the file format for both. Integers are taken apart and joined by shifts, which makes the
 * bytes independent of the machine's own order. Decoding checks the magic alone; the caller must
 * check the costs before spending them.
 */
#include "archive/backup_format.h"

#include <algorithm>
#include <string>

namespace tw::archive {
namespace {

// Each offset is the one before plus that field's size: 10 bytes of magic, 16 of salt up to 26,
// three costs of 4 up to 38, 7 of nonce prefix up to 45, and 16 of check ending at 61.
constexpr std::size_t salt_offset = 10;
constexpr std::size_t memory_offset = 26;
constexpr std::size_t time_offset = 30;
constexpr std::size_t lanes_offset = 34;
constexpr std::size_t nonce_prefix_offset = 38;
constexpr std::size_t check_offset = 45;

std::string_view fault_text(BackupFault fault) {
    switch (fault) {
    case BackupFault::not_a_backup: return not_a_backup_text;
    case BackupFault::wrong_password: return wrong_password_text;
    // Damage leaves the switch for the return below it, so every path returns a text.
    case BackupFault::damaged: break;
    }
    return damaged_backup_text;
}

void put_u32_le(std::uint8_t* out, std::uint32_t value) {
    const auto bytes = u32_le_bytes(value);
    std::copy(bytes.begin(), bytes.end(), out);
}

}  // namespace

BackupError::BackupError(BackupFault fault) : Error(std::string(fault_text(fault))), fault_(fault) {}

// Lowest byte first: 65536, the default memory cost, is 0x00010000 and becomes 00 00 01 00.
std::array<std::uint8_t, 4> u32_le_bytes(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

std::uint32_t read_u32_le(const std::uint8_t* bytes) {
    // Each byte is widened to unsigned before the shift; as a promoted signed int, a top byte of
    // 0x80 or more would be shifted into the sign bit.
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

HeaderBytes encode_backup_header(const BackupHeader& header) {
    HeaderBytes out{};
    std::copy(backup_magic.begin(), backup_magic.end(), out.begin());
    std::copy(header.salt.begin(), header.salt.end(), out.begin() + salt_offset);
    put_u32_le(out.data() + memory_offset, header.costs.memory_kib);
    put_u32_le(out.data() + time_offset, header.costs.time);
    put_u32_le(out.data() + lanes_offset, header.costs.lanes);
    std::copy(header.nonce_prefix.begin(), header.nonce_prefix.end(), out.begin() + nonce_prefix_offset);
    std::copy(header.check.begin(), header.check.end(), out.begin() + check_offset);
    return out;
}

BackupHeader decode_backup_header(std::span<const std::uint8_t, backup_header_size> bytes) {
    // The span's fixed size guarantees 61 bytes, so no field below needs a bounds check.
    if (!std::equal(backup_magic.begin(), backup_magic.end(), bytes.begin()))
        throw BackupError(BackupFault::not_a_backup);
    BackupHeader header;
    std::copy_n(bytes.begin() + salt_offset, header.salt.size(), header.salt.begin());
    header.costs.memory_kib = read_u32_le(bytes.data() + memory_offset);
    header.costs.time = read_u32_le(bytes.data() + time_offset);
    header.costs.lanes = read_u32_le(bytes.data() + lanes_offset);
    std::copy_n(bytes.begin() + nonce_prefix_offset, header.nonce_prefix.size(), header.nonce_prefix.begin());
    std::copy_n(bytes.begin() + check_offset, header.check.size(), header.check.begin());
    return header;
}

std::array<std::uint8_t, backup_nonce_size> chunk_nonce(
    std::span<const std::uint8_t, backup_nonce_prefix_size> prefix, std::uint32_t counter, bool final_chunk) {
    std::array<std::uint8_t, backup_nonce_size> nonce{};
    std::copy(prefix.begin(), prefix.end(), nonce.begin());
    // Highest byte first, in bytes 7 to 10 of the nonce: counter 258 becomes 00 00 01 02.
    for (int i = 0; i < 4; ++i)
        nonce[backup_nonce_prefix_size + static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(counter >> (24 - 8 * i));
    // Being part of the nonce, the flag is authenticated with the chunk: a file cut after a
    // non-final chunk cannot pass as complete.
    nonce[backup_nonce_size - 1] = final_chunk ? 1 : 0;
    return nonce;
}

}  // namespace tw::archive
