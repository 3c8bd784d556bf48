#pragma once
// The writers of every kind of field, derived from the record declarations.
// Json is nlohmann::ordered_json for text in declaration order, or
// nlohmann::json for a value whose keys sort in ascending byte order.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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

}  // namespace tw::records::detail
