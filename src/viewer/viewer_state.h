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

namespace tw::viewer {

class HostClient;  // the pinned HTTPS client (viewer/host_client.h)

// The live sign-in with the Host.
struct HostSession {
    std::string base_url;                 // "https://<host>:<port>"
    std::string token;                    // sent as "Bearer <token>"
    std::vector<std::int64_t> accounts;   // the accounts the session may use
    std::shared_ptr<HostClient> client;   // shared by every request of the session
};

// Lock order: `config` before `session` when both are held; neither is held
// across a request to the Host (commands work on copies).
struct ViewerState {
    ViewerState(std::filesystem::path data_dir, std::filesystem::path cache_dir, LoadedConfig loaded);

    const std::filesystem::path data_dir;
    const std::filesystem::path cache_dir;  // opened attachments
    // Set when the settings file found at start could not be read (see
    // load_config_file); answered by connection_info for the whole run.
    const std::optional<std::string> settings_notice;
    Locked<Config> config;
    Locked<std::optional<HostSession>> session;
    // Raised by every new event watch and every end of a session, so a
    // watch can tell without a lock whether it is still the current one.
    std::atomic<std::uint64_t> generation{0};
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

// Ends the session and raises `generation`, which ends its event watch.
void clear_session(ViewerState& state);

// Empties `remembered` under the lock, then deletes the token of each of
// those addresses at the Host they belong to and saves the record.
void forget_device_tokens(ViewerState& state);

// {connected, accounts, host, port, fingerprint, remembered, device_name,
// settings_notice}: the session's presence and accounts, the record's Host,
// fingerprint and addresses, this computer's name, and the text about a
// settings file that could not be read (null when there is none).
nlohmann::ordered_json connection_info(ViewerState& state);

}  // namespace tw::viewer
