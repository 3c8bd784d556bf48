#pragma once
// Calls a command of the viewer's dispatcher as the page does and waits for
// its answer, which a task gives from another thread.
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "viewer/viewer_commands.h"

namespace tw::test {

// {"ok": …} or {"error": "…"}, as the page received it; null when the
// command was not taken or no answer came within the limit (a safety net).
inline nlohmann::json call_viewer(const std::shared_ptr<viewer::ViewerState>& state,
                                  viewer::ViewerPlatform& platform, const std::string& name, nlohmann::json args,
                                  const std::string& window = "main") {
    auto answer = std::make_shared<std::promise<std::string>>();
    std::future<std::string> answered = answer->get_future();
    shell::PageCall page{name, std::move(args),
                         shell::Reply(window, [answer](std::string json) { answer->set_value(std::move(json)); })};
    if (!viewer::viewer_invoke_handler(state, platform, page)) return nullptr;
    if (answered.wait_for(std::chrono::minutes(5)) != std::future_status::ready) return nullptr;
    return nlohmann::json::parse(answered.get());
}

}  // namespace tw::test
