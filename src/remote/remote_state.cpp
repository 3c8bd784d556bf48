/*
 * Hands the one running server between those who start, stop and show it. A start gives it to
 * keep_server, a stop gets it back from take_server, and running() copies out what the status
 * shows, each under a short lock on server_mutex_.
 */
#include "remote/remote_state.h"

#include <utility>

namespace tw::remote {

namespace {

SessionTable::Ended upload_dirs_go(std::filesystem::path data_dir) {
    if (data_dir.empty()) return {};
    return remove_upload_dirs_of(std::move(data_dir));
}

}  // namespace

RemoteState::RemoteState(std::shared_ptr<EventHub> hub, boost::asio::any_io_executor server_executor,
                         std::shared_ptr<RouteHandlers> route_handlers, std::filesystem::path data_dir)
    : events(std::move(hub)),
      executor(std::move(server_executor)),
      routes(std::move(route_handlers)),
      sessions({}, upload_dirs_go(std::move(data_dir))) {}

RemoteState::~RemoteState() {
    // The handle has left server_ before the wait begins, so running() is not blocked while the
    // server stops.
    if (std::optional<ServerHandle> handle = take_server()) handle->server->stop(kStopWait);
}

std::optional<RunningServer> RemoteState::running() const {
    std::lock_guard lock(server_mutex_);
    if (!server_) return std::nullopt;
    return server_->shown;
}

std::optional<ServerHandle> RemoteState::take_server() {
    std::lock_guard lock(server_mutex_);
    // The exchange empties the optional, which a plain move would leave engaged with a null
    // server; a second caller gets none.
    return std::exchange(server_, std::nullopt);
}

void RemoteState::keep_server(ServerHandle handle) {
    std::lock_guard lock(server_mutex_);
    server_ = std::move(handle);
}

}  // namespace tw::remote
