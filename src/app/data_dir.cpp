#include "app/data_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <glib.h>

#include "base/error.h"
#include "store/staging_files.h"

namespace tw::app {
namespace fs = std::filesystem;
namespace {

constexpr const char* kProductFolder = "Tanglewick";

std::string private_folder_text(const fs::path& data_dir, const std::string& reason) {
    return "Tanglewick cannot keep its data folder " + data_dir.string() + " private: " + reason;
}

// The folder itself, links followed, held so that its owner and mode are
// read from one and the same folder. A handle of the path alone: it needs
// no permission on the folder, whose owner may have taken every one away.
class OpenFolder {
public:
    explicit OpenFolder(const fs::path& path) : fd_(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}
    ~OpenFolder() {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }

private:
    int fd_;
};

struct stat status_of(const OpenFolder& folder, const fs::path& data_dir) {
    struct stat info {};
    if (::fstat(folder.fd(), &info) != 0) throw Error(private_folder_text(data_dir, std::strerror(errno)));
    return info;
}

}  // namespace

bool is_unicode(const std::string& text) {
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

fs::path resolve_data_dir(const Environment& environment) {
    if (auto set = environment(kDataDirVariable); set && !set->empty() && is_unicode(*set)) return *set;
    if (auto xdg = environment("XDG_DATA_HOME"); xdg && !xdg->empty()) return fs::path(*xdg) / kProductFolder;
    if (auto home = environment("HOME")) return fs::path(*home) / ".local/share" / kProductFolder;
    return fs::path(".") / kProductFolder;
}

fs::path resolve_data_dir() { return resolve_data_dir(process_environment()); }

void forget_empty_data_dir_variable() {
    const char* value = std::getenv(kDataDirVariable);
    if (value != nullptr && *value == '\0') ::unsetenv(kDataDirVariable);
}

void prepare_data_dir(const fs::path& data_dir) {
    std::error_code error;
    fs::create_directories(data_dir, error);
    if (error) throw Error("Tanglewick cannot make its data folder " + data_dir.string() + ": " + error.message());
    const OpenFolder folder(data_dir);
    if (!folder.is_open()) throw Error(private_folder_text(data_dir, std::strerror(errno)));
    // Another user's folder, even behind a link the user did not make, would
    // hand them the mail: it is refused and left exactly as it is.
    if (status_of(folder, data_dir).st_uid != ::geteuid()) {
        throw Error("Tanglewick will not use the data folder " + data_dir.string() +
                    " because it belongs to another user");
    }
    if (::chmod(data_dir.c_str(), 0700) != 0) throw Error(private_folder_text(data_dir, std::strerror(errno)));
    // Some file systems accept the change and keep their own modes.
    if ((status_of(folder, data_dir).st_mode & 077) != 0) {
        throw Error(private_folder_text(data_dir, "its file system keeps it readable to others"));
    }
}

void remove_staging(const fs::path& data_dir) noexcept {
    std::error_code ignored;
    fs::remove_all(data_dir / store::staging_folder_name, ignored);
}

void remove_opened_attachments(const fs::path& data_dir) noexcept {
    std::error_code ignored;
    fs::remove_all(data_dir / store::staging_folder_name / store::staging_open_folder_name, ignored);
}

}  // namespace tw::app
