#pragma once
// The settings a backup carries from one computer to another, and which of
// them a restore may write.
#include <map>
#include <string>
#include <string_view>

#include "store/db/connection.h"

namespace tw::archive::jobs {

// Every key except the window layout (layout, columns, list_side,
// list_stack), this computer's remote-access settings (remote_port,
// remote_enabled, remote_lan_only) and the per-account archive folders
// ("archive_local_…"), which name folders of this computer.
bool setting_travels(std::string_view key);

// The settings of this computer that travel. Throws Error when they cannot
// be read; rows that do not read are left out.
std::map<std::string, std::string> travelling_settings(store::db::Connection& connection);

// Writes each setting of a backup that travels, that the settings page
// itself could write (the same keys and value size), and that is not set
// here yet; this computer's values stay. Throws Error with the store's text.
void restore_settings(store::db::Connection& connection, const std::map<std::string, std::string>& settings);

}  // namespace tw::archive::jobs
