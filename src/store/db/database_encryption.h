#pragma once
// Encrypting the database of an older version once: an encrypted copy is
// made beside the plain file, proven to hold the same rows and to pass an
// integrity check, and only then swapped in. At every moment either the
// database path holds the plain database, or the plain one waits under the
// set-aside name, or the path holds the checked encrypted copy; the
// set-aside file is looked for whenever the database is opened.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "store/db/connection.h"
#include "store/db/schema.h"

namespace tw::store::db {

using TableCounts = std::array<std::int64_t, counted_tables.size()>;

// The companion names of the database path (tanglewick.db.encrypting ...).
std::filesystem::path encrypting_copy_path(const std::filesystem::path& database);
std::filesystem::path set_aside_plain_path(const std::filesystem::path& database);

// Named points of encrypt_plain_database, in order: "checkpoint", "copy",
// "companions", "set aside", "move in", "delete plain". The hook runs just
// before each; one that throws fails that step as the step itself would.
inline constexpr std::array<std::string_view, 6> encryption_steps = {
    "checkpoint", "copy", "companions", "set aside", "move in", "delete plain"};
using EncryptionStepHook = std::function<void(std::string_view step)>;

// Encrypts the plain database at `database` in place with the database key
// of its directory. On failure before the swap the copy and its companions
// are deleted and the plain database is left as it was; when the copy
// cannot be moved in, the plain database is moved back. Throws Error: the
// key cache's, the library's or the system's text, or those of rekey_copy.
void encrypt_plain_database(const std::filesystem::path& database, const EncryptionStepHook& hook = {});

// Writes the encrypted copy of `plain` to `copy` (write-ahead logging on)
// and checks it: still plain gives "the database copy was not encrypted",
// other counts "the encrypted copy does not match the original ([...] rows,
// [...] after)", a failed check "the encrypted copy failed its check: ...".
// Throws those or the library's text.
void rekey_copy(const std::filesystem::path& plain, const std::filesystem::path& copy,
                const DatabaseKeyText& key_text, const TableCounts& counts);

// The first row of "PRAGMA quick_check" ("ok" when sound). Throws Error with
// the library's text.
std::string quick_check(Connection& connection);

// Finishes what an interrupted swap left: a plain database waiting under the
// set-aside name goes back to the database path when that is empty, and is
// deleted when the path already holds the encrypted database. Failures are
// ignored (the next open tries again).
void recover_set_aside_database(const std::filesystem::path& database) noexcept;

}  // namespace tw::store::db
