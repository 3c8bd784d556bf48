#include "content/compose/staged_files.h"

#include <cstdint>
#include <span>
#include <system_error>

#include "base/error.h"
#include "content/compose/random_token.h"
#include "content/names/attachment_names.h"
#include "content/names/utf8.h"
#include "store/file_io.h"
#include "store/key_cache.h"
#include "store/sealed_file.h"

namespace tw::content {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view sealed_magic = "TGX1";
constexpr std::size_t min_sealed_probe = 16;

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void write_sealed_file(const fs::path& data_dir, const fs::path& target, std::string_view content) {
    const auto keys = store::store_keys(data_dir);
    const store::Bytes sealed = store::seal_file(keys->gcm, store::file_associated_data, as_bytes(content));
    store::write_file_atomic(target, sealed);
}

void create_staging_folder(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) throw Error(error.message());
}

// Canonical form, or nothing when the path cannot be resolved.
std::optional<fs::path> canonical_or_none(const fs::path& path) {
    std::error_code error;
    fs::path resolved = fs::canonical(path, error);
    if (error) return std::nullopt;
    return resolved;
}

bool lies_under(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (p == path.end() || *p != *f) return false;
    }
    return p != path.end();
}

bool is_staging_file(const fs::path& data_dir, const fs::path& path) {
    const auto file = canonical_or_none(path);
    const auto staging = canonical_or_none(data_dir / staging_folder_name);
    if (!file || !staging) return false;
    return lies_under(*file, *staging) && !lies_under(*file, *staging / "open");
}

}  // namespace

std::vector<records::AttachIn> stage_forward_attachments(const fs::path& data_dir,
                                                         const std::vector<AttachmentContent>& attachments) {
    std::vector<records::AttachIn> staged;
    if (attachments.empty()) return staged;
    const fs::path folder = data_dir / staging_folder_name / new_uuid_hex();
    for (std::size_t n = 0; n < attachments.size(); ++n) {
        const AttachmentContent& attachment = attachments[n];
        const fs::path own_folder = folder / std::to_string(n);
        create_staging_folder(own_folder);
        const fs::path file = own_folder / sanitize_attachment_name(attachment.name);
        write_sealed_file(data_dir, file, attachment.data);
        staged.push_back({utf8::make_valid(file.string()), attachment.name, attachment.data.size()});
    }
    return staged;
}

std::string read_attachment_file(const fs::path& data_dir, const fs::path& path) {
    std::string content = store::read_whole_file(path);
    const bool sealed = content.size() >= min_sealed_probe && content.starts_with(sealed_magic);
    if (!sealed || !is_staging_file(data_dir, path)) return content;
    const auto keys = store::store_keys(data_dir);
    store::Bytes opened = store::open_sealed_file(keys->gcm, store::file_associated_data,
                                                  store::Bytes(content.begin(), content.end()));
    return std::string(opened.begin(), opened.end());
}

}  // namespace tw::content
