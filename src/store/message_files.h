#pragma once
// Message files: every stored message is one sealed file under mail/ of the
// data directory, bound to its account and message ids, at
// mail/<account>/<id mod 1000, three digits>/<id>.tgx. Older versions kept
// the same bytes unsealed as <id>.eml beside it; those are still read and
// are converted to sealed files by the store-encrypt worker.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tw {
class WorkerPool;
}

namespace tw::store {

inline constexpr std::string_view message_missing_text = "That message is missing from this computer";

// mail/A/NNN of the message. Cannot fail.
std::filesystem::path message_dir(const std::filesystem::path& data_dir, std::int64_t account_id,
                                  std::int64_t message_id);
// The sealed file, mail/A/NNN/<id>.tgx.
std::filesystem::path message_file_path(const std::filesystem::path& data_dir, std::int64_t account_id,
                                        std::int64_t message_id);
// The older plain file, mail/A/NNN/<id>.eml.
std::filesystem::path plain_message_path(const std::filesystem::path& data_dir, std::int64_t account_id,
                                         std::int64_t message_id);

// Seals the raw message with the store key and replaces its file in one
// step (directories made as needed). Throws Error of the key cache or the
// file system.
void write_message_file(const std::filesystem::path& data_dir, std::int64_t account_id, std::int64_t message_id,
                        std::string_view raw);

// One message file to write with `write_message_files`.
struct MessageFileContent {
    std::int64_t account_id = 0;
    std::int64_t message_id = 0;
    std::string_view raw;
};

// Writes the files of several messages as `write_message_file` does, on the
// caller's thread and those of `helpers` (the caller may be one of its
// tasks); every file, and its directory entry, is on disk when it returns.
// Each directory is synced once, after all its files are in place. When
// writing fails, the first error is thrown once every writer has ended.
void write_message_files(const std::filesystem::path& data_dir, std::span<const MessageFileContent> files,
                         WorkerPool& helpers);

// The raw message: the sealed file, or when that does not exist the older
// plain file unchanged. Throws Error message_missing_text when neither can
// be read, the sealed-file errors, the key cache's, or the system's text for
// another failure to read the sealed file.
std::string read_message_file(const std::filesystem::path& data_dir, std::int64_t account_id,
                              std::int64_t message_id);

// A raw message inside the buffer its file was read into: a sealed file is
// opened where it lies, so that the message costs one buffer of its file's
// size and no copy of it.
struct MessageBuffer {
    std::string bytes;
    std::size_t offset = 0;  // where the raw message begins in `bytes`
    std::size_t size = 0;

    std::string_view raw() const { return std::string_view(bytes).substr(offset, size); }
};

// As read_message_file, with the same errors.
MessageBuffer read_message_buffer(const std::filesystem::path& data_dir, std::int64_t account_id,
                                  std::int64_t message_id);

// Removes the sealed and the plain file; every failure is ignored.
void remove_message_file(const std::filesystem::path& data_dir, std::int64_t account_id,
                         std::int64_t message_id) noexcept;

// Removes the sealed file written for a row that was never committed, and
// the temporary file a write cut short leaves; every failure is ignored.
void remove_written_message_file(const std::filesystem::path& data_dir, std::int64_t account_id,
                                 std::int64_t message_id) noexcept;

// One older plain message file found under mail/.
struct PlainMessageFile {
    std::filesystem::path path;
    std::int64_t account_id = 0;
    std::int64_t message_id = 0;

    bool operator==(const PlainMessageFile&) const = default;
};

// The plain files mail/<account>/<any>/<id>.eml (account and id decimal
// integers, the extension exactly "eml"), in directory listing order.
// Unreadable directories are skipped; no mail folder gives an empty list.
std::vector<PlainMessageFile> list_plain_message_files(const std::filesystem::path& mail_dir);

// Seals one plain file as its message's file and removes the plain one.
// When the plain file vanished meanwhile (the message was deleted), the new
// sealed file is removed too so the message does not come back; when it
// cannot be removed but is still there, both stay (the sealed one is read
// first). Throws Error when the plain file cannot be read or the sealed one
// cannot be written; the plain file then stays.
void encrypt_plain_message_file(const std::filesystem::path& data_dir, const std::filesystem::path& plain_path,
                                std::int64_t account_id, std::int64_t message_id);

}  // namespace tw::store
