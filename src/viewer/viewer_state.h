#pragma once
// The viewer's shared state, made once at start and handed to every command:
// its settings record, its live sign-in with the Host, the counter that ends
// old event watches, the stash and the files dropped on compose windows.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/environment.h"
#include "base/locked.h"
#include "base/stash.h"
#include "viewer/config.h"
#include "viewer/config_file.h"
#include "viewer/connection_turns.h"
#include "viewer/watch_generation.h"

namespace tw::viewer {

class HostClient;  // the pinned HTTPS client (viewer/host_client.h)

// The live sign-in with the Host.
struct HostSession {
    std::string base_url;                 // "https://<host>:<port>"
    std::string token;                    // sent as "Bearer <token>"
    std::vector<std::int64_t> accounts;   // the accounts the session may use
    std::shared_ptr<HostClient> client;   // shared by every request of the session
};

// Lock order: a connection command's turn, then `config`, then `session`.
// Neither `config` nor `session` is held across a request to the Host
// (commands work on copies); a turn is, as it exists to keep connection
// commands apart.
struct ViewerState : std::enable_shared_from_this<ViewerState> {
    ViewerState(std::filesystem::path data_dir, std::filesystem::path cache_dir, LoadedConfig loaded);

    const std::filesystem::path data_dir;
    const std::filesystem::path cache_dir;  // opened attachments
    // Set when the settings file found at start could not be read (see
    // load_config_file); answered by connection_info for the whole run.
    const std::optional<std::string> settings_notice;
    Locked<Config> config;
    Locked<std::optional<HostSession>> session;
    // Raised, under the `session` lock, by every new session and every end
    // of one, so a watch can tell without a lock whether it is still the
    // current one.
    WatchGeneration generation;
    ConnectionTurns connection_turns;
    Stash stash;
    Locked<std::set<std::filesystem::path>> dropped_files;
};

// The start of the viewer without its window: resolves the data and cache
// folders, reads remote.json (see load_config_file), saves the record at
// once so that a missing or moved-aside file is replaced before anything
// else, and empties the folder of opened attachments. Throws Error with the
// user's text when there is no usable home folder.
std::shared_ptr<ViewerState> setup_viewer_state(const Environment& environment);

// Writes the current record to remote.json (see write_config_file). A
// failure is only logged: the record in memory stays in force for the run.
void save_config(ViewerState& state) noexcept;

// A copy of the session (its client shared), or nothing when signed out.
std::optional<HostSession> current_session(ViewerState& state);

// The session with the generation it belongs to, read together.
struct SessionSeen {
    std::optional<HostSession> session;
    std::uint64_t generation = 0;
};
SessionSeen session_seen(ViewerState& state);

// Ends the session and raises `generation`, which ends its event watch.
void clear_session(ViewerState& state);

// Ends the session only while `generation` still equals `seen` (nothing
// has replaced or ended it meanwhile); true when it did.
bool clear_session_of(ViewerState& state, std::uint64_t seen);

// Puts `session` in place of any other and raises `generation`, which ends
// the event watch of the one replaced; answers the new generation, the one
// the new session's watch carries.
std::uint64_t replace_session(ViewerState& state, HostSession session);

// Puts `session` in place of the open one without a new generation: the
// same sign-in with more accounts, whose event watch carries on.
void update_session(ViewerState& state, HostSession session);

// Empties `remembered` under the lock, then deletes the token of each of
// those addresses at the Host they belong to and saves the record.
void forget_device_tokens(ViewerState& state);

// {connected, accounts, host, port, fingerprint, remembered, device_name,
// settings_notice}: the session's presence and accounts, the record's Host,
// fingerprint and addresses, this computer's name, and the text about a
// settings file that could not be read (null when there is none).
nlohmann::ordered_json connection_info(ViewerState& state);

}  // namespace tw::viewer
