#include "records/detail/source.h"

#include "base/json_dump.h"

namespace tw::records::detail {

using value_t = nlohmann::json::value_t;

std::size_t Source::array_size() const {
    return node_ ? node_->elements.size() : value_->size();
}

Source Source::element(std::size_t index) const {
    if (node_) return Source(node_->elements.at(index));
    return Source(value_->at(index));
}

std::string Source::describe() const {
    const nlohmann::json& value = scalar();
    switch (type()) {
        case value_t::null: return "null";
        case value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case value_t::number_float: return "floating point `" + dump_json_compact(value) + "`";
        case value_t::string: return "string " + dump_json_compact(value);
        case value_t::array: return "sequence";
        case value_t::object: return "map";
        case value_t::binary: return "byte array";
        case value_t::discarded: break;
    }
    return "unit value";
}

void Source::fail(std::string text) const {
    throw Fault{std::move(text), node_ ? node_->end : 0};
}

void Source::fail_type(std::string_view expected) const {
    fail("invalid type: " + describe() + ", expected " + std::string(expected));
}

void Source::fail_value(std::string_view expected) const {
    fail("invalid value: " + describe() + ", expected " + std::string(expected));
}

}  // namespace tw::records::detail
