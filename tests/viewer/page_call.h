#pragma once
// Calls a command of the viewer as its page does and waits for the answer:
// {"ok": value} or {"error": text}.
#include <chrono>
#include <future>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "viewer/viewer_commands.h"

namespace tw::test {

// Starts the call from the window labelled `window`; the future holds the
// answer once the command replied.
inline std::future<nlohmann::json> start_page_call(const std::shared_ptr<viewer::ViewerState>& state,
                                                   viewer::ViewerPlatform& platform, const std::string& name,
                                                   nlohmann::json args = nlohmann::json::object(),
                                                   const std::string& window = "main") {
    auto answer = std::make_shared<std::promise<nlohmann::json>>();
    std::future<nlohmann::json> future = answer->get_future();
    shell::PageCall page{name, std::move(args), shell::Reply(window, [answer](std::string json) {
                             answer->set_value(nlohmann::json::parse(json));
                         })};
    if (!viewer::viewer_invoke_handler(state, platform, page)) answer->set_value({{"error", "not taken"}});
    return future;
}

// The answer (the limit only a safety net for a command that never replies).
inline nlohmann::json answer_of(std::future<nlohmann::json>& future) {
    if (future.wait_for(std::chrono::minutes(2)) != std::future_status::ready) return {{"error", "no answer"}};
    return future.get();
}

inline nlohmann::json page_call(const std::shared_ptr<viewer::ViewerState>& state, viewer::ViewerPlatform& platform,
                                const std::string& name, nlohmann::json args = nlohmann::json::object(),
                                const std::string& window = "main") {
    std::future<nlohmann::json> future = start_page_call(state, platform, name, std::move(args), window);
    return answer_of(future);
}

// The error text of an answer, or a description of the value it held.
inline std::string error_text(const nlohmann::json& answer) {
    if (answer.contains("error")) return answer["error"].get<std::string>();
    return "answered " + answer.dump();
}

}  // namespace tw::test
