#pragma once
// Renaming a file to a name that must be free: a backup's or an export's
// finished file, a damaged settings file moved aside. The existing entry of
// that name is never replaced, whatever the file system can do.
#include <filesystem>

#include "base/error.h"

namespace tw::store {

// A rename that could not be made; the message is the system's text.
class RenameError : public Error {
public:
    using Error::Error;
};

// The step that renames `from` to `to` without replacing: 0 on success,
// else -1 with errno set, as renameat2 with RENAME_NOREPLACE answers.
using NoReplaceRename = int (*)(const char* from, const char* to);
int rename_noreplace(const char* from, const char* to);

// Renames `from` to `to` unless an entry named `to` exists; false then.
// Where the file system cannot refuse to replace in the rename itself
// (some network and FUSE ones), `to` is made a hard link of `from` (which
// fails on an existing entry) and `from` is then unlinked; where it has no
// hard links either, `to` is checked for just before a plain rename.
// Throws RenameError with the system's text; `from` is then still there.
bool rename_if_free(const std::filesystem::path& from, const std::filesystem::path& to,
                    NoReplaceRename rename = rename_noreplace);

}  // namespace tw::store
