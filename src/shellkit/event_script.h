#pragma once
// The script that hands one event to a page's listeners.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tw::shell {

// JavaScript that calls window.__twEmit(name, payload) when the page has
// installed it. Name and payload travel as string literals and the payload
// is rebuilt with JSON.parse, so that any text (line separators, quotes,
// "</script>", invalid UTF-8 replaced) and any key (even "__proto__")
// reaches the page exactly as JSON would carry it.
std::string event_script(std::string_view name, const nlohmann::json& payload);
// The same for a payload already written as JSON text (keys kept in the
// writer's order).
std::string event_script_for_json(std::string_view name, std::string_view payload_json);

}  // namespace tw::shell
