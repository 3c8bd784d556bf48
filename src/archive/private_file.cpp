#include "archive/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/os_error.h"

namespace tw::archive {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void throw_errno() {
    throw FileError(os_error_text(errno));
}

}  // namespace

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

FileHandle::~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
}

int FileHandle::release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void FileHandle::close() {
    const int fd = release();
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) throw_errno();
}

FileHandle create_private_file(const fs::path& path) {
    FileHandle file = create_private_file_if_new(path);
    if (!file.is_open()) throw FileError(os_error_text(EEXIST));
    return file;
}

FileHandle create_private_file_if_new(const fs::path& path) {
    FileHandle file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.is_open() && errno != EEXIST) throw_errno();
    return file;
}

FileHandle open_for_reading(const fs::path& path) {
    FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.is_open()) throw_errno();
    return file;
}

std::size_t read_some(const FileHandle& file, std::span<std::uint8_t> out) {
    for (;;) {
        const ssize_t n = ::read(file.get(), out.data(), out.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) throw_errno();
    }
}

void sync_directory(const fs::path& dir) {
    FileHandle handle(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!handle.is_open()) throw_errno();
    if (::fsync(handle.get()) != 0) throw_errno();
}

void rename_durably(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) throw_errno();
    sync_directory(to.has_parent_path() ? to.parent_path() : fs::path("."));
}

BufferedFileWriter::BufferedFileWriter(FileHandle file) : file_(std::move(file)) {
    buffer_.reserve(buffer_size);
}

void BufferedFileWriter::write(std::span<const std::uint8_t> bytes) {
    if (buffer_.size() + bytes.size() > buffer_size) {
        flush();
        if (bytes.size() >= buffer_size) {
            write_all(bytes.data(), bytes.size());
            return;
        }
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void BufferedFileWriter::write(std::string_view text) {
    write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void BufferedFileWriter::flush() {
    write_all(buffer_.data(), buffer_.size());
    buffer_.clear();
}

void BufferedFileWriter::sync_and_close() {
    flush();
    if (::fsync(file_.get()) != 0) throw_errno();
    file_.close();
}

void BufferedFileWriter::close() {
    flush();
    file_.close();
}

void BufferedFileWriter::write_all(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(file_.get(), data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_errno();
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

CountingFileReader::CountingFileReader(FileHandle file, std::size_t buffer_size)
    : file_(std::move(file)), buffer_(buffer_size) {}

bool CountingFileReader::refill() {
    begin_ = 0;
    end_ = archive::read_some(file_, buffer_);
    bytes_read_ += end_;
    return end_ > 0;
}

std::size_t CountingFileReader::read_some(std::span<std::uint8_t> out) {
    if (out.empty()) return 0;
    if (begin_ == end_ && !refill()) return 0;
    const std::size_t n = std::min(out.size(), end_ - begin_);
    std::memcpy(out.data(), buffer_.data() + begin_, n);
    begin_ += n;
    return n;
}

std::size_t CountingFileReader::read_full(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const std::size_t n = read_some(out.subspan(done));
        if (n == 0) break;
        done += n;
    }
    return done;
}

}  // namespace tw::archive
