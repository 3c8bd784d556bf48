#pragma once
// Files that hold the user's mail outside the store (backups, exports): they
// are created readable by their owner only, written through a small buffer
// and read through a counting one. Errors carry the system's own text.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"

namespace tw::archive {

// A failure of the file system (open, read, write, sync, rename), as opposed
// to a fault in the bytes read. The message is the system's description.
class FileError : public Error {
public:
    using Error::Error;
};

// Where bytes go: a file, or a buffer in a test.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void write(std::span<const std::uint8_t> bytes) = 0;
};

// An owned file descriptor, closed with its owner.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();

    int get() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    int release() noexcept;
    // Closes now. Throws FileError when the close reports a failure.
    void close();

private:
    int fd_ = -1;
};

// Creates a new file with permissions 0600 (not following a link, never
// replacing an existing entry). Throws FileError.
FileHandle create_private_file(const std::filesystem::path& path);

// The same, except that an existing entry gives a handle that is not open.
FileHandle create_private_file_if_new(const std::filesystem::path& path);

// Opens an existing file for reading. Throws FileError.
FileHandle open_for_reading(const std::filesystem::path& path);

// Reads up to `out.size()` bytes (0 at the end of the file). Throws FileError.
std::size_t read_some(const FileHandle& file, std::span<std::uint8_t> out);

// Makes a rename or a new entry in `dir` durable. Throws FileError.
void sync_directory(const std::filesystem::path& dir);

// Renames `from` onto `to` (replacing it) and syncs the directory of `to`.
// Throws FileError.
void rename_durably(const std::filesystem::path& from, const std::filesystem::path& to);

// A file written through an 8 KiB buffer.
class BufferedFileWriter : public ByteSink {
public:
    static constexpr std::size_t buffer_size = 8192;

    explicit BufferedFileWriter(FileHandle file);

    void write(std::span<const std::uint8_t> bytes) override;
    void write(std::string_view text);
    // Hands the buffered bytes to the system.
    void flush();
    // Flushes, syncs to stable storage and closes. Throws FileError.
    void sync_and_close();
    // Flushes and closes without syncing. Throws FileError.
    void close();

private:
    void write_all(const std::uint8_t* data, std::size_t size);

    FileHandle file_;
    std::vector<std::uint8_t> buffer_;
};

// A file read through a buffer that counts the bytes taken from the system.
class CountingFileReader {
public:
    explicit CountingFileReader(FileHandle file, std::size_t buffer_size = 8192);

    // Up to `out.size()` bytes; fewer only at the end of the file (0 at the
    // end). Throws FileError on a read error.
    std::size_t read_some(std::span<std::uint8_t> out);
    // Reads until `out` is full or the file ends; answers the bytes read.
    std::size_t read_full(std::span<std::uint8_t> out);
    // Bytes read from the file so far, buffered ones included.
    std::uint64_t bytes_read() const { return bytes_read_; }

private:
    bool refill();

    FileHandle file_;
    std::vector<std::uint8_t> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::uint64_t bytes_read_ = 0;
};

}  // namespace tw::archive
