#include "viewer/config.h"

#include <array>
#include <cstddef>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/json_dump.h"
#include "base/json_text.h"
#include "base/random.h"

namespace tw::viewer {
namespace {

using Type = nlohmann::json::value_t;

constexpr std::array<std::string_view, 6> kKeys = {"device_id",   "host",       "port",
                                                   "fingerprint", "remembered", "layout"};

Error wrong_type(std::string_view key, const char* expected) {
    return Error("the key `" + std::string(key) + "` of remote.json is not " + expected);
}

std::string read_text(const JsonNode& node, std::string_view key) {
    if (node.type != Type::string) throw wrong_type(key, "a string");
    return node.scalar.get<std::string>();
}

std::uint16_t read_port(const JsonNode& node) {
    if (node.type == Type::number_unsigned) {
        const auto value = node.scalar.get<std::uint64_t>();
        if (value <= 65535) return static_cast<std::uint16_t>(value);
    } else if (node.type == Type::number_integer && node.scalar.get<std::int64_t>() == 0) {
        return 0;
    }
    throw wrong_type("port", "an integer from 0 to 65535");
}

std::vector<std::string> read_remembered(const JsonNode& node) {
    if (node.type != Type::array) throw wrong_type("remembered", "an array of strings");
    std::vector<std::string> addresses;
    for (const JsonNode& element : node.elements) addresses.push_back(read_text(element, "remembered"));
    return addresses;
}

std::map<std::string, std::string> read_layout(const JsonNode& node) {
    if (node.type != Type::object) throw wrong_type("layout", "an object of strings");
    std::map<std::string, std::string> layout;
    for (const JsonMember& member : node.members) layout[member.key] = read_text(member.value, "layout");
    return layout;
}

// The six values in the order of kKeys.
Config config_of(const std::array<const JsonNode*, 6>& values) {
    Config config;
    config.device_id = read_text(*values[0], kKeys[0]);
    config.host = read_text(*values[1], kKeys[1]);
    config.port = read_port(*values[2]);
    config.fingerprint = read_text(*values[3], kKeys[3]);
    config.remembered = read_remembered(*values[4]);
    config.layout = read_layout(*values[5]);
    return config;
}

std::array<const JsonNode*, 6> values_of_object(const JsonNode& root) {
    std::array<const JsonNode*, 6> values{};
    for (const JsonMember& member : root.members) {
        for (std::size_t i = 0; i < kKeys.size(); ++i) {
            if (member.key == kKeys[i]) values[i] = &member.value;  // a repeat fails the parse before this
        }
    }
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        if (values[i] == nullptr) throw Error("remote.json has no key `" + std::string(kKeys[i]) + "`");
    }
    return values;
}

std::array<const JsonNode*, 6> values_of_array(const JsonNode& root) {
    if (root.elements.size() != kKeys.size()) throw Error("remote.json's array does not hold six values");
    std::array<const JsonNode*, 6> values{};
    for (std::size_t i = 0; i < kKeys.size(); ++i) values[i] = &root.elements[i];
    return values;
}

}  // namespace

Config new_config() {
    Config config;
    config.device_id = new_uuid_text();
    return config;
}

Config parse_config(std::string_view text) {
    const JsonNode root = parse_json_text(text);
    if (root.type == Type::object) return config_of(values_of_object(root));
    if (root.type == Type::array) return config_of(values_of_array(root));
    throw Error("remote.json holds neither an object nor an array");
}

std::string config_text(const Config& config) {
    nlohmann::ordered_json record;
    record["device_id"] = config.device_id;
    record["host"] = config.host;
    record["port"] = config.port;
    record["fingerprint"] = config.fingerprint;
    record["remembered"] = config.remembered;
    record["layout"] = config.layout;
    return dump_json_pretty(record) + "\n";
}

}  // namespace tw::viewer
