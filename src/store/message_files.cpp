#include "store/message_files.h"

#include <charconv>
#include <cstdio>
#include <optional>
#include <set>
#include <span>
#include <system_error>

#include "base/error.h"
#include "base/parallel_for.h"
#include "base/worker_pool.h"
#include "store/file_io.h"
#include "store/key_cache.h"
#include "store/sealed_file.h"
#include "store/store_layout.h"

namespace tw::store {
namespace fs = std::filesystem;

namespace {

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A decimal signed 64-bit integer with an optional sign, nothing else.
std::optional<std::int64_t> parse_id(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The entries of a directory, in listing order; an unreadable directory or
// entry ends the listing quietly.
std::vector<fs::directory_entry> listed(const fs::path& dir) {
    std::vector<fs::directory_entry> entries;
    std::error_code error;
    fs::directory_iterator it(dir, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) entries.push_back(*it);
    return entries;
}

void add_plain_files_of(const fs::path& bucket, std::int64_t account_id, std::vector<PlainMessageFile>& out) {
    for (const auto& entry : listed(bucket)) {
        const fs::path& path = entry.path();
        if (path.extension() != ".eml") continue;
        if (const auto message_id = parse_id(path.stem().native())) out.push_back({path, account_id, *message_id});
    }
}

// Sealed while it is written, a piece at a time: several large messages being
// written at once would otherwise each be held twice.
void write_sealed_message(const fs::path& path, const GcmKey& key, std::string_view associated_data,
                          std::string_view raw) {
    write_file_renamed(path, [&](const ByteSink& sink) { seal_in_pieces(key, associated_data, as_bytes(raw), sink); });
}

}  // namespace

fs::path message_dir(const fs::path& data_dir, std::int64_t account_id, std::int64_t message_id) {
    char bucket[8];
    std::snprintf(bucket, sizeof bucket, "%03d", static_cast<int>(message_id % 1000));
    return data_dir / mail_folder_name / std::to_string(account_id) / bucket;
}

fs::path message_file_path(const fs::path& data_dir, std::int64_t account_id, std::int64_t message_id) {
    return message_dir(data_dir, account_id, message_id) / (std::to_string(message_id) + std::string(sealed_message_extension));
}

fs::path plain_message_path(const fs::path& data_dir, std::int64_t account_id, std::int64_t message_id) {
    return message_dir(data_dir, account_id, message_id) / (std::to_string(message_id) + ".eml");
}

void write_message_file(const fs::path& data_dir, std::int64_t account_id, std::int64_t message_id,
                        std::string_view raw) {
    const auto keys = store_keys(data_dir);
    const fs::path path = message_file_path(data_dir, account_id, message_id);
    write_sealed_message(path, keys->gcm, message_associated_data(account_id, message_id), raw);
    sync_directory(path.parent_path());
}

void write_message_files(const fs::path& data_dir, std::span<const MessageFileContent> files, WorkerPool& helpers) {
    const auto keys = store_keys(data_dir);
    parallel_for(helpers, files.size(), [&](std::size_t at) {
        const MessageFileContent& file = files[at];
        write_sealed_message(message_file_path(data_dir, file.account_id, file.message_id), keys->gcm,
                             message_associated_data(file.account_id, file.message_id), file.raw);
    });
    std::set<fs::path> directories;
    for (const MessageFileContent& file : files) directories.insert(message_dir(data_dir, file.account_id, file.message_id));
    const std::vector<fs::path> to_sync(directories.begin(), directories.end());
    parallel_for(helpers, to_sync.size(), [&](std::size_t at) { sync_directory(to_sync[at]); });
}

MessageBuffer read_message_buffer(const fs::path& data_dir, std::int64_t account_id, std::int64_t message_id) {
    auto sealed = read_file_if_present(message_file_path(data_dir, account_id, message_id));
    if (!sealed) {
        try {
            std::string plain = read_whole_file(plain_message_path(data_dir, account_id, message_id));
            const std::size_t size = plain.size();
            return MessageBuffer{std::move(plain), 0, size};
        } catch (const Error&) {
            throw Error(std::string(message_missing_text));
        }
    }
    const auto keys = store_keys(data_dir);
    const std::span<std::uint8_t> whole(reinterpret_cast<std::uint8_t*>(sealed->data()), sealed->size());
    const std::span<std::uint8_t> plain =
        open_sealed_in_place(keys->gcm, message_associated_data(account_id, message_id), whole);
    return MessageBuffer{std::move(*sealed), static_cast<std::size_t>(plain.data() - whole.data()), plain.size()};
}

std::string read_message_file(const fs::path& data_dir, std::int64_t account_id, std::int64_t message_id) {
    MessageBuffer message = read_message_buffer(data_dir, account_id, message_id);
    message.bytes.resize(message.offset + message.size);
    message.bytes.erase(0, message.offset);
    return std::move(message.bytes);
}

void remove_message_file(const fs::path& data_dir, std::int64_t account_id, std::int64_t message_id) noexcept {
    std::error_code ignored;
    fs::remove(message_file_path(data_dir, account_id, message_id), ignored);
    fs::remove(plain_message_path(data_dir, account_id, message_id), ignored);
}

void remove_written_message_file(const fs::path& data_dir, std::int64_t account_id, std::int64_t message_id) noexcept {
    const fs::path path = message_file_path(data_dir, account_id, message_id);
    std::error_code ignored;
    fs::remove(path, ignored);
    fs::remove(temporary_path_for(path), ignored);
}

std::vector<PlainMessageFile> list_plain_message_files(const fs::path& mail_dir) {
    std::vector<PlainMessageFile> found;
    for (const auto& account_entry : listed(mail_dir)) {
        const auto account_id = parse_id(account_entry.path().filename().native());
        if (!account_id) continue;
        for (const auto& bucket : listed(account_entry.path())) add_plain_files_of(bucket.path(), *account_id, found);
    }
    return found;
}

void encrypt_plain_message_file(const fs::path& data_dir, const fs::path& plain_path, std::int64_t account_id,
                                std::int64_t message_id) {
    const std::string raw = read_whole_file(plain_path);
    write_message_file(data_dir, account_id, message_id, raw);
    std::error_code error;
    if (fs::remove(plain_path, error)) return;
    // A plain file that vanished meanwhile was deleted with its message: the
    // sealed copy must not bring it back. One that stays is read after the
    // sealed file and listed again next time.
    if (!error || !entry_exists(plain_path)) {
        std::error_code ignored;
        fs::remove(message_file_path(data_dir, account_id, message_id), ignored);
    }
}

}  // namespace tw::store
