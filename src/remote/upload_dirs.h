#pragma once
// The folders that hold each remote session's uploads:
// staging/remote/<session id> in the data directory. A session id is the
// only text that becomes part of their paths, and only once it is known to
// be one.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tw::remote {

// A session's identifier: the first 16 digits of the lower-case hexadecimal
// SHA-256 of its token.
class SessionId {
public:
    // The id when `text` is exactly 16 characters 0-9 and a-f; else none.
    static std::optional<SessionId> parse(std::string_view text);

    const std::string& text() const noexcept { return text_; }
    bool operator==(const SessionId&) const = default;

private:
    explicit SessionId(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

// The session's upload folder, made owner-only (0700, as are the staging
// folders above it that are missing) when it is not there yet. Throws Error
// with the system's text.
std::filesystem::path session_upload_dir(const std::filesystem::path& data_dir, const SessionId& id);

// Deletes the upload folders of these sessions with everything in them;
// every failure (a missing folder included) is ignored.
void remove_session_upload_dirs(const std::filesystem::path& data_dir, std::span<const SessionId> ids) noexcept;

}  // namespace tw::remote
