#pragma once
// Writing a backup file as a stream: records go through raw DEFLATE into
// sealed chunks, so the writer holds at most one chunk of compressed bytes.
// The file is written under a temporary name beside the target, readable by
// its owner only, and takes the target's name only when it is complete and
// on stable storage; an unfinished writer removes its temporary file.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "archive/backup_format.h"

namespace tw::archive {

class BackupWriter;

struct BackupWriterDeleter {
    void operator()(BackupWriter* writer) const noexcept;
};
using BackupWriterPtr = std::unique_ptr<BackupWriter, BackupWriterDeleter>;

// The name the file has while it is written: the target with its extension
// replaced by "tanglewick-backup.tmp" (x.tanglewick-backup ->
// x.tanglewick-backup.tmp, x -> x.tanglewick-backup.tmp).
std::filesystem::path backup_temporary_path(const std::filesystem::path& target);

// Creates the temporary file (a stale one is replaced), draws a fresh salt
// and nonce prefix, derives the key with `costs` and writes the header.
// Fails with FileError, Error("random numbers") or Argon2's text.
BackupWriterPtr create_backup_writer(const std::filesystem::path& target, std::string_view password,
                                     const Argon2Costs& costs = {});

// Appends one record: the kind, the JSON value as compact text (object keys
// in byte order), the data. Refuses JSON over 64 MiB and data over 512 MiB,
// which no reader would accept; fails with FileError or "encryption failed".
void write_backup_record(BackupWriter& writer, BackupRecordKind kind, const nlohmann::json& value,
                         std::span<const std::uint8_t> data = {});
void write_backup_record(BackupWriter& writer, BackupRecordKind kind, const nlohmann::json& value,
                         std::string_view data);

// Ends the stream with the final chunk, syncs the file, renames it onto the
// target (replacing it) and syncs the directory. After a failure the
// writer is spent and its temporary file goes with it.
void finish_backup_writer(BackupWriter& writer);

}  // namespace tw::archive
