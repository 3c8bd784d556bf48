#pragma once
// Where the events of the running client go besides its own windows: the
// remote viewers' event streams. The desktop's event sink sends into it; the
// remote access server's event hub receives.
#include <string>

#include <nlohmann/json.hpp>

namespace tw::state {

class EventSender {
public:
    virtual ~EventSender() = default;
    // Hands the event on without waiting for any reader; any thread. An
    // event that nobody is listening for is dropped. Never fails.
    virtual void send(const std::string& name, const nlohmann::ordered_json& payload) noexcept = 0;
};

}  // namespace tw::state
