#pragma once
// The steps of opening a database connection, shared by the everyday open and
// the one-time encryption of an older plain database.
#include <filesystem>

#include "store/db/connection.h"

namespace tw::store::db {

// Opens the file with the library's open flags (SQLITE_OPEN_*), with no key
// and no settings. Throws Error with the library's text.
Connection open_connection(const std::filesystem::path& path, int flags);

// Makes the database file (created empty when missing) and its -wal and
// -shm companions, where present, readable and writable by their owner
// only, whatever the process's umask: the library gives the companions it
// creates the mode of the database file. Throws Error with the system's
// text.
void make_database_files_private(const std::filesystem::path& path);

// Lets the connection wait for another connection's lock instead of failing
// at once. Throws Error with the library's text.
void set_busy_timeout(Connection& connection);

// Hands the key text to the library for the database of that name ("main"
// or an attached one) without checking that it fits; the library logs
// nothing about a wrong key. The text goes to the library's own key call,
// never into a statement. Throws Error with the library's text.
void set_key(Connection& connection, const DatabaseKeyText& key_text, const char* database = "main");

}  // namespace tw::store::db
