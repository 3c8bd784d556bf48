#include "store/staging_files.h"

#include <optional>
#include <span>
#include <system_error>

#include "store/file_io.h"
#include "store/key_cache.h"
#include "store/sealed_file.h"

namespace tw::store {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t sealed_probe_size = 16;

std::string opened_text(const fs::path& data_dir, std::string_view sealed) {
    const auto keys = store_keys(data_dir);
    Bytes opened = open_sealed_file(keys->gcm, file_associated_data, Bytes(sealed.begin(), sealed.end()));
    return std::string(opened.begin(), opened.end());
}

std::optional<fs::path> canonical_or_none(const fs::path& path) {
    std::error_code error;
    fs::path resolved = fs::canonical(path, error);
    if (error) return std::nullopt;
    return resolved;
}

// True when `path` lies strictly inside `folder`, by whole components.
bool lies_under(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p)
        if (p == path.end() || *p != *f) return false;
    return p != path.end();
}

bool is_staging_file(const fs::path& data_dir, const fs::path& path) {
    const auto file = canonical_or_none(path);
    const auto staging = canonical_or_none(data_dir / staging_folder_name);
    if (!file || !staging) return false;
    return lies_under(*file, *staging) && !lies_under(*file, *staging / staging_open_folder_name);
}

}  // namespace

void write_sealed_file(const fs::path& data_dir, const fs::path& target, std::string_view bytes) {
    const auto keys = store_keys(data_dir);
    const std::span<const std::uint8_t> plain(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    write_file_atomic(target, seal_file(keys->gcm, file_associated_data, plain));
}

namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

GcmKey store_gcm_key(const fs::path& data_dir) { return store_keys(data_dir)->gcm; }

}  // namespace

SealedFileWriter::SealedFileWriter(const fs::path& data_dir, const fs::path& target)
    : sealer_(store_gcm_key(data_dir), file_associated_data),
      file_(target),
      folder_(target.has_parent_path() ? target.parent_path() : fs::path(".")) {
    file_.write(sealer_.header());
}

void SealedFileWriter::write(std::string_view piece) {
    sealed_.resize(piece.size());
    sealer_.seal(bytes_of(piece), sealed_);
    file_.write(sealed_);
}

void SealedFileWriter::commit() {
    const auto tag = sealer_.finish();
    file_.write(tag);
    file_.commit();
    sync_directory(folder_);
}

std::string read_sealed_file(const fs::path& data_dir, const fs::path& path) {
    const std::string sealed = read_whole_file(path);
    return opened_text(data_dir, sealed);
}

std::string read_attachment_file(const fs::path& data_dir, const fs::path& path) {
    std::string content = read_whole_file(path);
    const bool looks_sealed = content.size() >= sealed_probe_size && content.starts_with(sealed_file_magic);
    if (!looks_sealed || !is_staging_file(data_dir, path)) return content;
    return opened_text(data_dir, content);
}

}  // namespace tw::store
