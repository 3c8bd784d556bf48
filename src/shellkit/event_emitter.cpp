#include "shellkit/event_emitter.h"

#include <utility>

#include "shellkit/app_core.h"
#include "shellkit/event_script.h"
#include "shellkit/main_thread.h"

namespace tw::shell {
namespace {

void run_script(WebKitWebView* view, const std::string& script) {
    // Fire and forget: a page that cannot take the event simply misses it.
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

}  // namespace

EventEmitter::EventEmitter(std::weak_ptr<AppCore> core) : core_(std::move(core)) {}

void EventEmitter::emit(const std::string& name, const nlohmann::json& payload) const {
    post(std::nullopt, event_script(name, payload));
}

void EventEmitter::emit_to(const std::string& label, const std::string& name, const nlohmann::json& payload) const {
    post(label, event_script(name, payload));
}

void EventEmitter::emit_json(const std::string& name, std::string_view payload_json) const {
    post(std::nullopt, event_script_for_json(name, payload_json));
}

void EventEmitter::post(std::optional<std::string> label, std::string script) const {
    post_to_main_thread([core = core_, label = std::move(label), script = std::move(script)] {
        std::shared_ptr<AppCore> app = core.lock();
        if (!app) return;
        for (const auto& [window_label, entry] : app->windows) {
            if (!label || *label == window_label) run_script(entry.view, script);
        }
    });
}

}  // namespace tw::shell
