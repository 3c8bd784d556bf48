#include "viewer/config_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/error.h"
#include "base/os_error.h"
#include "base/unix_time.h"
#include "store/file_io.h"
#include "store/file_rename.h"
#include "viewer/viewer_dirs.h"

namespace tw::viewer {
namespace fs = std::filesystem;
namespace {

// How many names a damaged file may try before it is left where it is.
constexpr int kAsideAttempts = 100;

// Holds an exclusive flock on a folder. flock belongs to the open file
// description, so two threads of one process exclude each other as two
// processes do.
class FolderLock {
public:
    explicit FolderLock(const fs::path& dir)
        : fd_(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ < 0) throw Error(os_error_text(errno));
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd_);
            throw Error(os_error_text(error));
        }
    }
    ~FolderLock() { ::close(fd_); }  // closing releases the lock
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_;
};

fs::path aside_name(const fs::path& path, std::int64_t now, int attempt) {
    fs::path aside = path;
    aside += ".unreadable-" + std::to_string(now);
    if (attempt > 0) aside += "-" + std::to_string(attempt);
    return aside;
}

// Renames the file to a free name beside it; the new path, or nothing when
// it could not be moved.
std::optional<fs::path> move_aside(const fs::path& path) {
    const std::int64_t now = unix_now();
    try {
        for (int attempt = 0; attempt < kAsideAttempts; ++attempt) {
            const fs::path aside = aside_name(path, now, attempt);
            if (store::rename_if_free(path, aside)) return aside;
        }
    } catch (const store::RenameError& error) {
        log_diagnostic("could not move the unreadable " + path.string() + " aside: " + error.message());
    }
    return std::nullopt;
}

std::string lost_settings_text(const fs::path& path, const std::optional<fs::path>& aside) {
    std::string text =
        "Tanglewick Remote could not read its saved settings, so the Host it was connected to and that Host's "
        "certificate fingerprint are forgotten. Check the fingerprint shown on the Host again before you sign in.";
    if (aside) return text + " The unreadable file was kept as " + aside->string() + ".";
    return text + " The unreadable file is " + path.string() + ".";
}

// The parsed record, or nothing (with a diagnostic) when the file is there
// but cannot be read or parsed. A missing file is a new record.
std::optional<Config> read_config(const fs::path& path) {
    try {
        const std::optional<std::string> text = store::read_file_if_present(path);
        return text ? parse_config(*text) : new_config();
    } catch (const Error& error) {
        log_diagnostic("could not read " + path.string() + ": " + error.message());
        return std::nullopt;
    }
}

}  // namespace

fs::path config_path(const fs::path& data_dir) { return data_dir / kConfigFileName; }

LoadedConfig load_config_file(const fs::path& data_dir) {
    const fs::path path = config_path(data_dir);
    LoadedConfig loaded;
    if (std::optional<Config> config = read_config(path)) {
        loaded.config = std::move(*config);
    } else {
        loaded.config = new_config();
        loaded.notice = lost_settings_text(path, move_aside(path));
    }
    if (loaded.config.device_id.empty()) loaded.config.device_id = new_config().device_id;
    return loaded;
}

void write_config_file(const fs::path& data_dir, const std::function<Config()>& current) {
    make_private_dir(data_dir);
    const FolderLock lock(data_dir);
    store::write_file_atomic(config_path(data_dir), config_text(current()));
}

}  // namespace tw::viewer
