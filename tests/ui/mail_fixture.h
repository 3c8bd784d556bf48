#pragma once
// Mail for the front end's checks in the real window: three accounts with
// folders (roles, nested project folders, folders kept only on this
// computer) and generated messages, `big_inbox` of them in the first
// account's inbox, with their search rows and their message files.
// Deterministic for a given size.
#include <filesystem>

#include "store/db/connection.h"

namespace tw::test {

// Fills the client's own empty store: its database `connection` and its
// message files under `data_dir`, sealed with the store key the running
// client holds. Account, folder and message ids start at 1. Throws what the
// store throws.
void fill_mail(store::db::Connection& connection, const std::filesystem::path& data_dir, int big_inbox);

}  // namespace tw::test
