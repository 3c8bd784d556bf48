#include "store/key_files.h"

#include <algorithm>

#include <openssl/crypto.h>

#include "base/error.h"
#include "base/hex.h"
#include "base/random.h"
#include "records/read_error.h"
#include "store/file_io.h"
#include "store/recovery_key.h"
#include "store/store_layout.h"

namespace tw::store {
namespace fs = std::filesystem;
namespace {

constexpr const char* no_key_file_text =
    "This mail has no recovery key file (keys.json), so it cannot be unlocked.";
constexpr const char* damaged_key_file_text = "The recovery key file (keys.json) is damaged.";

void write_key_file_record(const fs::path& data_dir, const records::KeyFile& key_file) {
    write_file_atomic(data_dir / key_file_name, records::serialize_key_file(key_file));
}

Bytes decode_key_file_hex(std::string_view text) {
    auto bytes = from_hex(text);
    if (!bytes) throw Error(damaged_key_file_text);
    return std::move(*bytes);
}

}  // namespace

std::optional<records::Meta> read_meta_file(const fs::path& data_dir) {
    auto text = read_file_if_present(data_dir / meta_file_name);
    if (!text) return std::nullopt;
    try {
        return records::parse_meta(*text);
    } catch (const records::ReadError&) {
        throw Error("store.json is damaged");
    }
}

void write_meta_file(const fs::path& data_dir, const records::Meta& meta) {
    write_file_atomic(data_dir / meta_file_name, records::serialize_meta(meta));
}

void write_key_file(const fs::path& data_dir, const RawKey& store_key, std::string_view recovery_key) {
    std::string data = parse_recovery_key(recovery_key);
    const auto salt = random_array<16>();
    const GcmKey wrapping = recovery_wrap_key(data, salt);
    OPENSSL_cleanse(data.data(), data.size());
    const Bytes wrapped = seal_file(wrapping, keys_associated_data, store_key);
    records::KeyFile key_file{.version = 1, .salt = upper_hex(salt), .wrapped = upper_hex(wrapped), .saved = false};
    write_key_file_record(data_dir, key_file);
}

records::KeyFile read_key_file(const fs::path& data_dir) {
    std::string text;
    try {
        text = read_whole_file(data_dir / key_file_name);
    } catch (const Error&) {
        throw Error(no_key_file_text);
    }
    try {
        return records::parse_key_file(text);
    } catch (const records::ReadError&) {
        throw Error(damaged_key_file_text);
    }
}

void open_key_file(const fs::path& data_dir, std::string_view recovery_data, RawKey& out) {
    const records::KeyFile key_file = read_key_file(data_dir);
    const Bytes salt = decode_key_file_hex(key_file.salt);
    Bytes wrapped = decode_key_file_hex(key_file.wrapped);
    const GcmKey wrapping = recovery_wrap_key(recovery_data, salt);
    Bytes opened;
    try {
        opened = open_sealed_file(wrapping, keys_associated_data, std::move(wrapped));
    } catch (const Error&) {
        throw Error(std::string(wrong_recovery_key_text));
    }
    const bool whole = opened.size() == out.size();
    if (whole) std::copy(opened.begin(), opened.end(), out.begin());
    OPENSSL_cleanse(opened.data(), opened.size());
    if (!whole) throw Error(damaged_key_file_text);
}

void mark_recovery_key_saved(const fs::path& data_dir) {
    records::KeyFile key_file = read_key_file(data_dir);
    key_file.saved = true;
    write_key_file_record(data_dir, key_file);
}

std::pair<bool, bool> recovery_file_state(const fs::path& data_dir) {
    try {
        return {true, read_key_file(data_dir).saved};
    } catch (const Error&) {
        return {false, false};
    }
}

}  // namespace tw::store
