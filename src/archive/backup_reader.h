#pragma once
// Reading a backup file as a stream: the header and the password are checked
// before any chunk is read; then records come one at a time, the reader
// holding one chunk's plaintext and one record. Every fault inside the body
// is the same damage error, told apart from a wrong password by its fault.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "archive/backup_format.h"

namespace tw::archive {

class BackupReader;

struct BackupReaderDeleter {
    void operator()(BackupReader* reader) const noexcept;
};
using BackupReaderPtr = std::unique_ptr<BackupReader, BackupReaderDeleter>;

struct BackupRecord {
    std::uint8_t kind = 0;
    nlohmann::json value;  // objects keep their keys in byte order
    std::string data;
};

// Opens the file and checks its header and the password. Fails with
// FileError when it cannot be opened, BackupError(not_a_backup) for a short
// file, a wrong magic or costs beyond the bounds (before any key work),
// Argon2's text for costs it refuses, BackupError(wrong_password).
BackupReaderPtr open_backup_reader(const std::filesystem::path& path, std::string_view password);

// The next record. Fails with BackupError(damaged) for any fault of the body
// (a chunk that does not open, a missing final chunk, bad compressed data, a
// length beyond the limits, an incomplete record, JSON that does not parse)
// and with FileError for a read error. A failed reader stays failed.
BackupRecord read_backup_record(BackupReader& reader);

// Bytes read from the file so far, for progress.
std::uint64_t bytes_read(const BackupReader& reader);

// How far reading got: complete records, and those of kind 2, read so far.
std::uint64_t records_read(const BackupReader& reader);
std::uint64_t message_records_read(const BackupReader& reader);

}  // namespace tw::archive
