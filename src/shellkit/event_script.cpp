#include "shellkit/event_script.h"

#include "base/json_dump.h"

namespace tw::shell {
namespace {

// A JSON string is a JavaScript string literal once the two line
// separators, which older engines reject inside literals, are escaped.
std::string js_string_literal(std::string_view text) {
    std::string json = dump_json_compact(nlohmann::json(std::string(text)));
    std::string out;
    out.reserve(json.size());
    for (std::size_t i = 0; i < json.size(); ++i) {
        if (json.compare(i, 3, "\xE2\x80\xA8") == 0) {
            out += "\\u2028";
            i += 2;
        } else if (json.compare(i, 3, "\xE2\x80\xA9") == 0) {
            out += "\\u2029";
            i += 2;
        } else {
            out.push_back(json[i]);
        }
    }
    return out;
}

}  // namespace

std::string event_script(std::string_view name, const nlohmann::json& payload) {
    return event_script_for_json(name, dump_json_compact(payload));
}

std::string event_script_for_json(std::string_view name, std::string_view payload_json) {
    return "if (typeof window.__twEmit === \"function\") window.__twEmit(" + js_string_literal(name) +
           ", JSON.parse(" + js_string_literal(payload_json) + "));";
}

}  // namespace tw::shell
