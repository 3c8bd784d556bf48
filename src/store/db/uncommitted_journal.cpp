#include "store/db/uncommitted_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/error.h"
#include "base/os_error.h"
#include "base/random.h"
#include "store/file_io.h"
#include "store/store_layout.h"

namespace tw::store::db {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view folder_name = ".uncommitted";

// 0 or the errno of the failure.
int lock(int fd, int operation) {
    for (;;) {
        if (::flock(fd, operation) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

// A sweep may take a journal between its creation and its lock; it then
// removes it, which leaves the creator a file that has no name any more.
bool still_named(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && info.st_nlink > 0;
}

void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw Error(os_error_text(errno));
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::optional<std::string> read_all(int fd) {
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) return out;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

std::optional<std::int64_t> read_id(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "<account id> <message id>\n" a line; lines that do not read so are
// skipped, as is the last one when its line feed is missing.
std::vector<MessageFileName> parse_names(std::string_view text) {
    std::vector<MessageFileName> names;
    for (std::size_t lf; (lf = text.find('\n')) != std::string_view::npos; text.remove_prefix(lf + 1)) {
        const std::string_view line = text.substr(0, lf);
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos) continue;
        const auto account_id = read_id(line.substr(0, space));
        const auto message_id = read_id(line.substr(space + 1));
        if (account_id && message_id) names.push_back({*account_id, *message_id});
    }
    return names;
}

std::string lines_of(std::span<const MessageFileName> names) {
    std::string lines;
    for (const MessageFileName& name : names)
        lines += std::to_string(name.account_id) + " " + std::to_string(name.message_id) + "\n";
    return lines;
}

// The journal at `path`, locked, or none when it is another's or unreadable.
std::optional<EndedJournal> take_if_ended(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> text;
    if (lock(fd, LOCK_EX | LOCK_NB) == 0 && still_named(fd)) text = read_all(fd);
    if (!text) {
        ::close(fd);
        return std::nullopt;
    }
    return EndedJournal(fd, path, parse_names(*text));
}

}  // namespace

fs::path uncommitted_folder(const fs::path& data_dir) { return data_dir / mail_folder_name / folder_name; }

UncommittedJournal::UncommittedJournal(UncommittedJournal&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), data_dir_(std::move(other.data_dir_)) {}

UncommittedJournal& UncommittedJournal::operator=(UncommittedJournal&& other) noexcept {
    if (this != &other) {
        leave();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        data_dir_ = std::move(other.data_dir_);
    }
    return *this;
}

void UncommittedJournal::add(const fs::path& data_dir, std::span<const MessageFileName> names) {
    if (names.empty()) return;
    if (fd_ < 0)
        create(data_dir);
    else if (data_dir != data_dir_)
        throw Error("The messages of one transaction are kept in one data directory");
    write_all(fd_, lines_of(names));
}

void UncommittedJournal::create(const fs::path& data_dir) {
    const fs::path folder = uncommitted_folder(data_dir);
    create_private_directories(folder);
    for (;;) {
        const fs::path path = folder / new_uuid_hex();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            throw Error(os_error_text(errno));
        }
        if (const int error = lock(fd, LOCK_EX)) {
            ::close(fd);
            throw Error(os_error_text(error));
        }
        if (!still_named(fd)) {
            ::close(fd);
            continue;
        }
        fd_ = fd;
        path_ = path;
        data_dir_ = data_dir;
        return;
    }
}

void UncommittedJournal::discard() noexcept {
    if (fd_ < 0) return;
    // Unlinked while still locked, so that no sweep reads it meanwhile.
    ::unlink(path_.c_str());
    leave();
}

void UncommittedJournal::leave() noexcept {
    if (fd_ < 0) return;
    ::close(std::exchange(fd_, -1));
    path_.clear();
    data_dir_.clear();
}

EndedJournal::EndedJournal(EndedJournal&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), names_(std::move(other.names_)) {}

EndedJournal::~EndedJournal() {
    if (fd_ >= 0) ::close(fd_);
}

void EndedJournal::remove() noexcept {
    if (fd_ < 0) return;
    ::unlink(path_.c_str());
    ::close(std::exchange(fd_, -1));
}

std::vector<EndedJournal> take_ended_journals(const fs::path& data_dir) {
    std::vector<EndedJournal> journals;
    std::error_code error;
    fs::directory_iterator it(uncommitted_folder(data_dir), error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        if (auto journal = take_if_ended(it->path())) journals.push_back(std::move(*journal));
    }
    return journals;
}

}  // namespace tw::store::db
