#pragma once
// Which settings may be written from outside the program's own code (the
// settings page, a remote viewer, a restored backup) and how long a value
// may be. Everything that writes a setting on someone's behalf asks here.
#include <cstddef>
#include <string_view>

namespace tw::store::db {

inline constexpr std::size_t max_setting_value_bytes = 100000;

enum class SettingWriter {
    desktop,  // the desktop page, and a restore on this computer
    remote,   // a signed-in remote viewer
};

// True for the keys that writer may set: for the desktop columns, sort,
// layout, list_side, list_stack, remote_senders, block_remote, reply_window,
// index_attachments and "archive_local_" followed by a signed 64-bit decimal
// integer; for a remote viewer only remote_senders, block_remote and
// index_attachments.
bool setting_key_writable(std::string_view key, SettingWriter writer);

// True when the value is short enough to store (at most 100000 bytes).
bool setting_value_fits(std::string_view value);

}  // namespace tw::store::db
