/*
 * Builds the viewer's shared state at start and carries out the later changes to its session and
 * settings. Replacing or ending a session raises the generation while the session lock is still
 * held, so session_seen reads a pair that belongs together. update_session leaves the generation
 * alone. Settings are changed under the config lock and saved once it is released.
 */
#include "viewer/viewer_state.h"

#include <system_error>
#include <utility>

#include "base/error.h"
#include "viewer/device_identity.h"
#include "viewer/device_tokens.h"
#include "viewer/viewer_dirs.h"

namespace tw::viewer {
namespace fs = std::filesystem;

ViewerState::ViewerState(fs::path data_dir_in, fs::path cache_dir_in, LoadedConfig loaded)
    : data_dir(std::move(data_dir_in)),
      cache_dir(std::move(cache_dir_in)),
      settings_notice(std::move(loaded.notice)),
      config(std::move(loaded.config)) {}

std::shared_ptr<ViewerState> setup_viewer_state(const Environment& environment) {
    fs::path data_dir = resolve_viewer_data_dir(environment);
    fs::path cache_dir = resolve_viewer_cache_dir(environment);
    LoadedConfig loaded = load_config_file(data_dir);
    auto state = std::make_shared<ViewerState>(std::move(data_dir), std::move(cache_dir), std::move(loaded));
    save_config(*state);
    std::error_code ignored;
    // Removes the folder itself as well, so it must be created again before an attachment is
    // written there. A failure does not stop the start.
    fs::remove_all(state->cache_dir, ignored);
    return state;
}

void save_config(ViewerState& state) noexcept {
    try {
        // The lock lasts only for the copy, not for the write. A caller must not hold the config
        // lock, as it is taken here.
        write_config_file(state.data_dir, [&state] { return *state.config.lock(); });
    } catch (const std::exception& error) {
        log_diagnostic("could not save " + config_path(state.data_dir).string() + ": " + error.what());
    }
}

std::optional<HostSession> current_session(ViewerState& state) { return *state.session.lock(); }

SessionSeen session_seen(ViewerState& state) {
    auto session = state.session.lock();
    return {*session, state.generation.current()};
}

void clear_session(ViewerState& state) {
    auto session = state.session.lock();
    session->reset();
    state.generation.raise();
}

bool clear_session_of(ViewerState& state, std::uint64_t seen) {
    auto session = state.session.lock();
    // A watch that saw generation 4 gets false if a new sign-in has raised it to 5, and the new
    // session stays open.
    if (state.generation.current() != seen) return false;
    session->reset();
    state.generation.raise();
    return true;
}

void update_session(ViewerState& state, HostSession replacement) { *state.session.lock() = std::move(replacement); }

std::uint64_t replace_session(ViewerState& state, HostSession replacement) {
    auto session = state.session.lock();
    *session = std::move(replacement);
    // Raised before the lock is released; otherwise session_seen could pair the new session with
    // the old number.
    return state.generation.raise();
}

void forget_device_tokens(ViewerState& state) {
    Config forgotten;
    {
        auto config = state.config.lock();
        forgotten.host = config->host;
        forgotten.port = config->port;
        // Host and port are copied in the same locked step, so the tokens are deleted at the Host
        // the addresses belonged to even if the record changes afterwards. A second call finds the
        // list empty and deletes none.
        forgotten.remembered = std::exchange(config->remembered, {});
    }
    for (const std::string& email : forgotten.remembered) delete_device_token(forgotten.host, forgotten.port, email);
    save_config(state);
}

nlohmann::ordered_json connection_info(ViewerState& state) {
    // Read before either lock is taken, so this lookup keeps no other command waiting.
    const std::string device_name = read_device_name();
    nlohmann::ordered_json info;
    auto config = state.config.lock();
    auto session = state.session.lock();
    info["connected"] = session->has_value();
    // Of the session, only its presence and accounts go to the page; the token stays here.
    info["accounts"] = session->has_value() ? (*session)->accounts : std::vector<std::int64_t>{};
    info["host"] = config->host;
    info["port"] = config->port;
    info["fingerprint"] = config->fingerprint;
    info["remembered"] = config->remembered;
    info["device_name"] = device_name;
    info["settings_notice"] = state.settings_notice ? nlohmann::ordered_json(*state.settings_notice) : nullptr;
    return info;
}

}  // namespace tw::viewer
