#pragma once
// One program per data folder: a second copy would empty the first one's
// staging folder and start a second set of workers on the same mail
// (downloads twice, queued changes replayed twice).
#include <filesystem>
#include <optional>
#include <string>

namespace tw::app {

inline constexpr const char* kLockFile = "tanglewick.lock";

// An exclusive lock on <data>/tanglewick.lock, held for the life of the
// object (and released by the system when the process ends, however).
class DataDirLock {
public:
    // The lock, or nothing when another process holds it. Throws Error with
    // the system's text when the lock file cannot be opened.
    static std::optional<DataDirLock> take(const std::filesystem::path& data_dir);

    DataDirLock(DataDirLock&& other) noexcept;
    DataDirLock& operator=(DataDirLock&& other) noexcept;
    DataDirLock(const DataDirLock&) = delete;
    DataDirLock& operator=(const DataDirLock&) = delete;
    ~DataDirLock();

private:
    explicit DataDirLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// The text shown when the lock is taken by another copy.
std::string already_running_text(const std::filesystem::path& data_dir);

// The identifier under which the copy of the program for this data folder
// registers on the session bus: the application's own for the usual folder,
// with a mark of the folder added when TANGLEWICK_DATA_DIR chose another, so
// that copies on different folders do not find each other.
std::string unique_application_id(const std::string& application_id, const std::filesystem::path& data_dir,
                                  bool data_dir_chosen);

}  // namespace tw::app
