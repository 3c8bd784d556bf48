#pragma once
// Native → page events: window.__twEmit(name, payload) in the pages.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tw::shell {

struct AppCore;

class EventEmitter {
public:
    explicit EventEmitter(std::weak_ptr<AppCore> core);

    // Delivers the event to every open window's page. Callable from any
    // thread; the delivery happens later on the main thread. Never fails:
    // a page that is not listening or a closed application drops it.
    void emit(const std::string& name, const nlohmann::json& payload) const;
    // The same for the window labelled `label` only.
    void emit_to(const std::string& label, const std::string& name, const nlohmann::json& payload) const;
    // emit() for a payload already written as JSON text.
    void emit_json(const std::string& name, std::string_view payload_json) const;

private:
    void post(std::optional<std::string> label, std::string script) const;

    std::weak_ptr<AppCore> core_;
};

}  // namespace tw::shell
