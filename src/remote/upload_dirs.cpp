/*
 * Turns a session id into its upload folder and creates or deletes that folder. Both operations
 * build the path through upload_dir_of, so they agree on the place, and it takes a SessionId
 * rather than raw text.
 */
#include "remote/upload_dirs.h"

#include <system_error>

#include "store/file_io.h"
#include "store/staging_files.h"

namespace tw::remote {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t session_id_length = 16;
constexpr std::string_view uploads_folder_name = "remote";

bool is_lower_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

fs::path upload_dir_of(const fs::path& data_dir, const SessionId& id) {
    return data_dir / store::staging_folder_name / uploads_folder_name / id.text();
}

}  // namespace

std::optional<SessionId> SessionId::parse(std::string_view text) {
    if (text.size() != session_id_length) return std::nullopt;
    for (const char c : text)
        if (!is_lower_hex_digit(c)) return std::nullopt;
    return SessionId(std::string(text));
}

fs::path session_upload_dir(const fs::path& data_dir, const SessionId& id) {
    fs::path dir = upload_dir_of(data_dir, id);
    store::create_private_directories(dir);
    return dir;
}

void remove_session_upload_dirs(const fs::path& data_dir, std::span<const SessionId> ids) noexcept {
    for (const SessionId& id : ids) {
        // The error_code overload reports a failed removal here instead of throwing, so the loop
        // goes on to the next session's folder.
        std::error_code ignored;
        fs::remove_all(upload_dir_of(data_dir, id), ignored);
    }
}

}  // namespace tw::remote
