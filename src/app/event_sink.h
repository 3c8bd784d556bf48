#pragma once
// The one path by which background work tells the pages what changed:
// "sync-status", "mail-changed", "folders-changed" and "new-mail" go through
// the EventSink to every window and to the remote viewers' event hub;
// "job-progress" goes to the local windows only.
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/tray_badge.h"
#include "shellkit/event_emitter.h"
#include "state/event_sender.h"
#include "sync/sync_context.h"

namespace tw::app {

inline constexpr const char* kNewMailEvent = "new-mail";
inline constexpr const char* kJobProgressEvent = "job-progress";

// The EventSink over the windows of this program: a "new-mail" event first
// goes through the tray's badge rule (when there is a tray), then every
// event but "job-progress" goes to `remote_events` (when given), and every
// event reaches every open window's page, in the order emitted by each
// thread. Callable from any thread; never fails.
sync::EventSink make_event_sink(shell::EventEmitter windows, std::shared_ptr<TrayBadge> tray,
                                std::shared_ptr<state::EventSender> remote_events);

// Emits "job-progress" with the payload to every window of this computer
// (never to a remote viewer). Any thread; never fails.
using JobProgressEmitter = std::function<void(const nlohmann::ordered_json& payload)>;
JobProgressEmitter make_job_progress_emitter(shell::EventEmitter windows);

}  // namespace tw::app
