#include "base/json_dump.h"

namespace tw {
namespace {

constexpr auto kReplace = nlohmann::json::error_handler_t::replace;

template <class Json>
std::string dump_with_indent(const Json& value, int indent) {
    return value.dump(indent, ' ', false, kReplace);
}

}  // namespace

std::string dump_json_compact(const nlohmann::json& value) { return dump_with_indent(value, -1); }
std::string dump_json_compact(const nlohmann::ordered_json& value) { return dump_with_indent(value, -1); }
std::string dump_json_pretty(const nlohmann::json& value) { return dump_with_indent(value, 2); }
std::string dump_json_pretty(const nlohmann::ordered_json& value) { return dump_with_indent(value, 2); }

}  // namespace tw
