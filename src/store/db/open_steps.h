#pragma once
// The steps of opening a database connection, shared by the everyday open and
// the one-time encryption of an older plain database.
#include <filesystem>
#include <string>

#include "store/db/connection.h"

namespace tw::store::db {

// Opens the file with the library's open flags (SQLITE_OPEN_*), with no key
// and no settings. Throws Error with the library's text.
Connection open_connection(const std::filesystem::path& path, int flags);

// Lets the connection wait for another connection's lock instead of failing
// at once. Throws Error with the library's text.
void set_busy_timeout(Connection& connection);

// Hands the key text to the library without checking that it fits; the
// library logs nothing about a wrong key. Throws Error with the library's text.
void set_key(Connection& connection, const std::string& key_text);

}  // namespace tw::store::db
