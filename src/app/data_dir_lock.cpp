/*
 * Keeps one process per data folder by holding an flock on an open descriptor, and derives a bus
 * identity that differs by folder. The descriptor is the lock: a move hands it on and leaves -1
 * behind, so one object closes it.
 */
#include "app/data_dir_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include <glib.h>

#include "base/error.h"

namespace tw::app {
namespace fs = std::filesystem;

std::optional<DataDirLock> DataDirLock::take(const fs::path& data_dir) {
    const fs::path path = data_dir / kLockFile;
    // Close-on-exec matters for the lock itself: an flock belongs to the open file, so a started
    // program that inherited it could keep the folder locked after this process ends.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw Error("Tanglewick cannot lock its data folder: " + std::string(std::strerror(errno)));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // close() may overwrite errno, so the reason is saved first.
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return std::nullopt;
        throw Error("Tanglewick cannot lock its data folder: " + std::string(std::strerror(error)));
    }
    return DataDirLock(fd);
}

DataDirLock::DataDirLock(DataDirLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

DataDirLock& DataDirLock::operator=(DataDirLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

DataDirLock::~DataDirLock() {
    if (fd_ >= 0) ::close(fd_);
}

std::string already_running_text(const fs::path& data_dir) {
    return "Tanglewick is already running with the data folder " + data_dir.string();
}

std::string unique_application_id(const std::string& application_id, const fs::path& data_dir,
                                  bool data_dir_chosen) {
    if (!data_dir_chosen) return application_id;
    // Spellings of one path must give one id: /a/b/../c and /a/c hash alike. Links are not
    // resolved.
    const fs::path absolute = fs::absolute(data_dir).lexically_normal();
    gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, absolute.c_str(), -1);
    std::string id = application_id + ".Folder" + std::string(digest, 16);
    g_free(digest);
    return id;
}

}  // namespace tw::app
