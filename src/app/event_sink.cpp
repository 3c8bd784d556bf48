/*
 * Wraps the window emitter in two callables that run in the emitting thread. The sink hands an
 * event on in a fixed order, tray, remote viewers, windows, and shares ownership of the first two,
 * so they live as long as it does.
 */
#include "app/event_sink.h"

#include <utility>

#include "base/json_dump.h"

namespace tw::app {

sync::EventSink make_event_sink(shell::EventEmitter windows, std::shared_ptr<TrayBadge> tray,
                                std::shared_ptr<state::EventSender> remote_events) {
    return [windows = std::move(windows), tray = std::move(tray), remote_events = std::move(remote_events)](
               const std::string& name, const nlohmann::ordered_json& payload) {
        if (name == kNewMailEvent && tray) tray->on_new_mail(payload);
        // Progress of a job on this computer is no viewer's business.
        if (remote_events && name != kJobProgressEvent) remote_events->send(name, payload);
        // The windows take JSON text, while the tray and the remote sender get the payload object.
        windows.emit_json(name, dump_json_compact(payload));
    };
}

JobProgressEmitter make_job_progress_emitter(shell::EventEmitter windows) {
    return [windows = std::move(windows)](const nlohmann::ordered_json& payload) {
        windows.emit_json(kJobProgressEvent, dump_json_compact(payload));
    };
}

}  // namespace tw::app
