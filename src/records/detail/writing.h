#pragma once
// The writers of every kind of field, derived from the record declarations.
// Json is nlohmann::ordered_json for text in declaration order, or
// nlohmann::json for a value whose keys sort in ascending byte order.
// write_text writes the compact text of the first straight away, without
// building the value: a page of list rows is thousands of small values,
// each allocated and freed, which cost more than reading the rows.
#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_dump.h"

#include "records/detail/reading.h"
#include "records/record.h"

namespace tw::records::detail {

template <class Json, class T>
Json write_kind(const T& value);

template <class Json, RecordType R>
void append_fields(Json& object, const R& record) {
    static_assert(writable_record<R>(), "this record is never written");
    std::apply([&](const auto&... f) { ((object[std::string(f.key)] = write_kind<Json>(record.*(f.member))), ...); },
               Record<R>::fields);
}

template <class Json, class T>
Json write_kind(const T& value) {
    if constexpr (RecordType<T>) {
        Json object = Json::object();
        append_fields(object, value);
        return object;
    } else if constexpr (is_optional_v<T>) {
        return value ? write_kind<Json>(*value) : Json(nullptr);
    } else if constexpr (is_vector<T>::value) {
        Json array = Json::array();
        for (const auto& element : value) array.push_back(write_kind<Json>(element));
        return array;
    } else if constexpr (std::same_as<T, nlohmann::json>) {
        return Json(value);
    } else {
        static_assert(std::same_as<T, std::string> || std::same_as<T, bool> || Integer<T>,
                      "no record kind for this type");
        return Json(value);
    }
}

template <class T>
void write_text(std::string& out, const T& value) {
    if constexpr (RecordType<T>) {
        static_assert(writable_record<T>(), "this record is never written");
        out.push_back('{');
        bool first = true;
        const auto write_field = [&](const auto& f) {
            if (!first) out.push_back(',');
            first = false;
            append_json_string(out, f.key);
            out.push_back(':');
            write_text(out, value.*(f.member));
        };
        std::apply([&](const auto&... f) { (write_field(f), ...); }, Record<T>::fields);
        out.push_back('}');
    } else if constexpr (is_optional_v<T>) {
        if (value) write_text(out, *value);
        else out.append("null");
    } else if constexpr (is_vector<T>::value) {
        out.push_back('[');
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i > 0) out.push_back(',');
            write_text(out, value[i]);
        }
        out.push_back(']');
    } else if constexpr (std::same_as<T, nlohmann::json>) {
        out.append(dump_json_compact(value));
    } else if constexpr (std::same_as<T, std::string>) {
        append_json_string(out, value);
    } else if constexpr (std::same_as<T, bool>) {
        out.append(value ? "true" : "false");
    } else {
        static_assert(Integer<T>, "no record kind for this type");
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        out.append(digits, end);
    }
}

}  // namespace tw::records::detail
