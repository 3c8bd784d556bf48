#pragma once
// The value a record reader looks at: either a JSON value already parsed
// (keys in ascending byte order, no positions) or a node of strictly parsed
// text (members in text order, each value with its offset).
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/json_text.h"

namespace tw::records::detail {

// A reader's fault on its way out: the text and, on the text path, the offset
// where the faulty value ends (0 elsewhere). The public entry points turn it
// into ReadError.
struct Fault {
    std::string text;
    std::size_t offset = 0;
};

class Source {
public:
    explicit Source(const nlohmann::json& value) : value_(&value) {}
    explicit Source(const JsonNode& node) : node_(&node) {}

    nlohmann::json::value_t type() const { return node_ ? node_->type : value_->type(); }
    bool is_null() const { return type() == nlohmann::json::value_t::null; }
    bool is_object() const { return type() == nlohmann::json::value_t::object; }
    bool is_array() const { return type() == nlohmann::json::value_t::array; }

    // The value itself for null, booleans, numbers and strings.
    const nlohmann::json& scalar() const { return node_ ? node_->scalar : *value_; }

    std::size_t array_size() const;
    Source element(std::size_t index) const;

    // Calls visit(key, value) for each member, in the source's own order.
    template <class Visit>
    void for_each_member(Visit&& visit) const {
        if (node_) {
            for (const JsonMember& member : node_->members) visit(std::string_view(member.key), Source(member.value));
        } else {
            for (const auto& [key, value] : value_->get_ref<const nlohmann::json::object_t&>()) {
                visit(std::string_view(key), Source(value));
            }
        }
    }

    // What came, as reader texts name it: "null", "integer `5`", "map" …
    std::string describe() const;

    [[noreturn]] void fail(std::string text) const;
    // "invalid type: <what came>, expected <expected>"
    [[noreturn]] void fail_type(std::string_view expected) const;
    // "invalid value: <what came>, expected <expected>"
    [[noreturn]] void fail_value(std::string_view expected) const;

private:
    const nlohmann::json* value_ = nullptr;
    const JsonNode* node_ = nullptr;
};

}  // namespace tw::records::detail
