#include "store/file_rename.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/os_error.h"

namespace tw::store {
namespace fs = std::filesystem;
namespace {

[[noreturn]] void throw_rename_error(int error_number) { throw RenameError(os_error_text(error_number)); }

// How renameat2 says the file system cannot refuse to replace.
bool no_noreplace(int error_number) {
    return error_number == EINVAL || error_number == ENOSYS || error_number == ENOTSUP || error_number == EOPNOTSUPP;
}

// How link says the file system has no hard links.
bool no_hard_links(int error_number) { return error_number == EPERM || no_noreplace(error_number); }

// The last resort, on a file system with neither: another process could
// take the name between the look and the rename.
bool rename_after_looking(const fs::path& from, const fs::path& to) {
    std::error_code error;
    if (fs::exists(fs::symlink_status(to, error))) return false;
    if (::rename(from.c_str(), to.c_str()) != 0) throw_rename_error(errno);
    return true;
}

// link() refuses an existing `to` in one step, as the rename would have.
bool link_then_unlink(const fs::path& from, const fs::path& to) {
    if (::link(from.c_str(), to.c_str()) != 0) {
        const int error = errno;
        if (error == EEXIST) return false;
        if (no_hard_links(error)) return rename_after_looking(from, to);
        throw_rename_error(error);
    }
    if (::unlink(from.c_str()) != 0) {
        // Two names of one file would leave the old one to be taken for a
        // second copy: undo, and report.
        const int error = errno;
        ::unlink(to.c_str());
        throw_rename_error(error);
    }
    return true;
}

}  // namespace

int rename_noreplace(const char* from, const char* to) {
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

bool rename_if_free(const fs::path& from, const fs::path& to, NoReplaceRename rename) {
    if (rename(from.c_str(), to.c_str()) == 0) return true;
    const int error = errno;
    if (error == EEXIST) return false;
    if (!no_noreplace(error)) throw_rename_error(error);
    return link_then_unlink(from, to);
}

}  // namespace tw::store
