#include "store/file_io.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "base/error.h"
#include "base/memory_tuning.h"
#include "base/os_error.h"

namespace tw::store {
namespace fs = std::filesystem;
namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now; the errno of a failed close, else 0.
    int close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int fd_;
};

int open_for_writing(const fs::path& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

// 0 or the errno of the failure.
int write_all(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

int sync_and_close(Fd& file) {
    if (::fsync(file.get()) != 0) return errno;
    return file.close();
}

// Writes, syncs and closes; 0 or the errno of the first failure.
int write_synced(const fs::path& path, std::span<const std::uint8_t> bytes, ExistingFile existing) {
    Fd file(open_for_writing(path));
    if (file.get() < 0) return errno;
    if (existing == ExistingFile::made_owner_only && ::fchmod(file.get(), 0600) != 0) return errno;
    if (const int error = write_all(file.get(), bytes)) return error;
    return sync_and_close(file);
}

// Reads the whole file into `out`; 0 or the errno of the failure. The
// buffer is the file's size (and one byte to see its end) from the start:
// grown as the bytes came, a large message would pass through a dozen
// buffers, each faulted in afresh and copied.
int read_into(const fs::path& path, std::string& out) {
    Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return errno;
    struct stat info {};
    if (::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        out.reserve(static_cast<std::size_t>(info.st_size) + 1);
        prefer_huge_pages(out.data(), out.capacity());
    }
    constexpr std::size_t kFirstRoom = 16384;
    for (;;) {
        const std::size_t at = out.size();
        const std::size_t room = out.capacity() > at ? out.capacity() - at : std::max(at, kFirstRoom);
        out.resize(at + room);
        const ssize_t n = ::read(file.get(), out.data() + at, room);
        const int error = n < 0 ? errno : 0;
        out.resize(at + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        if (error == EINTR) continue;
        if (error != 0) return error;
        if (n == 0) return 0;
    }
}

void make_one_directory(const fs::path& dir) {
    if (::mkdir(dir.c_str(), 0700) == 0) return;
    const int error = errno;
    struct stat info {};
    if (error == EEXIST && ::stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return;
    throw Error(os_error_text(error == EEXIST ? ENOTDIR : error));
}

}  // namespace

void create_private_directories(const fs::path& dir) {
    if (dir.empty()) return;
    fs::path partial;
    for (const auto& part : dir) {
        partial /= part;
        if (part == partial.root_path() || part == partial.root_directory()) continue;
        make_one_directory(partial);
    }
}

std::string read_whole_file(const fs::path& path) {
    std::string out;
    if (const int error = read_into(path, out)) throw Error(os_error_text(error));
    return out;
}

std::optional<std::string> read_file_if_present(const fs::path& path) {
    std::string out;
    const int error = read_into(path, out);
    if (error == ENOENT) return std::nullopt;
    if (error != 0) throw Error(os_error_text(error));
    return out;
}

bool entry_exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

fs::path temporary_path_for(const fs::path& target) {
    fs::path tmp = target;
    tmp += ".tmp";
    return tmp;
}

void sync_directory(const fs::path& dir) {
    Fd handle(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (handle.get() < 0) throw Error(os_error_text(errno));
    if (::fsync(handle.get()) != 0) throw Error(os_error_text(errno));
}

void write_file_atomic(const fs::path& target, std::span<const std::uint8_t> bytes) {
    write_file_renamed(target, bytes);
    sync_directory(target.has_parent_path() ? target.parent_path() : fs::path("."));
}

void write_file_renamed(const fs::path& target, std::span<const std::uint8_t> bytes) {
    write_file_renamed(target, [bytes](const ByteSink& sink) { sink(bytes); });
}

void write_file_renamed(const fs::path& target, const std::function<void(const ByteSink&)>& produce) {
    FileReplacement file(target);
    produce([&file](std::span<const std::uint8_t> piece) { file.write(piece); });
    file.commit();
}

FileReplacement::FileReplacement(fs::path target) : target_(std::move(target)), tmp_(temporary_path_for(target_)) {
    fd_ = open_for_writing(tmp_);
    if (fd_ < 0 && errno == ENOENT && target_.has_parent_path()) {
        create_private_directories(target_.parent_path());
        fd_ = open_for_writing(tmp_);
    }
    if (fd_ < 0) throw Error(os_error_text(errno));
    // A temporary file left behind by an earlier run keeps its mode when it
    // is opened again; the file it becomes is owner-only all the same.
    if (::fchmod(fd_, 0600) != 0) {
        const int error = errno;
        ::close(fd_);
        throw Error(os_error_text(error));
    }
}

FileReplacement::~FileReplacement() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(tmp_.c_str());
}

void FileReplacement::write(std::span<const std::uint8_t> piece) {
    if (fd_ < 0) throw Error(os_error_text(EBADF));
    if (const int error = write_all(fd_, piece)) throw Error(os_error_text(error));
}

void FileReplacement::commit() {
    if (fd_ < 0) throw Error(os_error_text(EBADF));
    Fd file(fd_);
    fd_ = -1;
    if (const int error = sync_and_close(file)) throw Error(os_error_text(error));
    if (::rename(tmp_.c_str(), target_.c_str()) != 0) throw Error(os_error_text(errno));
    committed_ = true;
}

void write_file_synced(const fs::path& path, std::string_view bytes, ExistingFile existing) {
    const int error = write_synced(
        path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
        existing);
    if (error != 0) throw Error(os_error_text(error));
}

void write_file_atomic(const fs::path& target, std::string_view text) {
    write_file_atomic(target, std::span<const std::uint8_t>(
                                  reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void write_saved_file(const fs::path& target, std::string_view bytes) {
    write_file_synced(target, bytes);
    // A saved attachment never runs by a double click, whatever it replaced.
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0 && (info.st_mode & 0111) != 0) {
        if (::chmod(target.c_str(), info.st_mode & 07666) != 0) throw Error(os_error_text(errno));
    }
}

}  // namespace tw::store
