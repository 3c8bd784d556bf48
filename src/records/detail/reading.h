#pragma once
// The readers of every kind of field, derived from the record declarations.
#include <array>
#include <concepts>
#include <cstdint>
#include <string>
#include <vector>

#include "base/json_number.h"
#include "records/detail/source.h"
#include "records/record.h"

namespace tw::records::detail {

template <class T>
constexpr std::string_view integer_name() {
    if constexpr (std::same_as<T, std::int64_t>) return "i64";
    else if constexpr (std::same_as<T, std::uint16_t>) return "u16";
    else if constexpr (std::same_as<T, std::uint32_t>) return "u32";
    else if constexpr (std::same_as<T, std::uint64_t>) return "u64";
    else static_assert(sizeof(T) == 0, "no record kind for this integer type");
}

template <class T>
concept Integer = std::integral<T> && !std::same_as<T, bool>;

template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

void read_into(const Source& from, std::string& out);
void read_into(const Source& from, bool& out);
template <Integer T>
void read_into(const Source& from, T& out);
template <class T>
void read_into(const Source& from, std::vector<T>& out);
template <class T>
void read_into(const Source& from, std::optional<T>& out);
template <RecordType R>
void read_into(const Source& from, R& out);

inline void read_into(const Source& from, std::string& out) {
    if (from.type() != nlohmann::json::value_t::string) from.fail_type("a string");
    out = from.scalar().get_ref<const std::string&>();
}

inline void read_into(const Source& from, bool& out) {
    if (from.type() != nlohmann::json::value_t::boolean) from.fail_type("a boolean");
    out = from.scalar().get<bool>();
}

template <Integer T>
void read_into(const Source& from, T& out) {
    const nlohmann::json& value = from.scalar();
    if (!is_json_integer(value)) from.fail_type(integer_name<T>());
    auto number = json_integer<T>(value);
    if (!number) from.fail_value(integer_name<T>());
    out = *number;
}

template <class T>
void read_into(const Source& from, std::vector<T>& out) {
    if (!from.is_array()) from.fail_type("a sequence");
    out.clear();
    out.reserve(from.array_size());
    for (std::size_t i = 0; i < from.array_size(); ++i) read_into(from.element(i), out.emplace_back());
}

template <class T>
void read_into(const Source& from, std::optional<T>& out) {
    if (from.is_null()) {
        out.reset();
        return;
    }
    read_into(from, out.emplace());
}

template <RecordType R>
std::string expectation_text() {
    return "struct " + std::string(Record<R>::name);
}

template <RecordType R>
std::string array_form_text() {
    constexpr std::size_t count = field_count<R>();
    return expectation_text<R>() + " with " + std::to_string(count) + (count == 1 ? " element" : " elements");
}

// Array elements needed: every field up to the last one that is not defaulted.
template <RecordType R>
std::size_t required_elements() {
    std::size_t needed = 0;
    std::size_t position = 0;
    std::apply([&](const auto&... f) { ((++position, f.presence != Presence::defaulted ? (needed = position) : 0), ...); },
               Record<R>::fields);
    return needed;
}

// Undeclared keys are skipped; a declared key given twice is refused (JSON
// text refuses any repeated key sooner, but a form query may repeat one).
template <RecordType R>
void read_object_form(const Source& from, R& out) {
    std::array<bool, field_count<R>()> seen{};
    from.for_each_member([&](std::string_view key, const Source& value) {
        std::size_t index = 0;
        std::apply(
            [&](const auto&... f) {
                (([&] {
                     if (f.key == key) {
                         if (seen[index]) value.fail("duplicate field `" + std::string(key) + "`");
                         read_into(value, out.*(f.member));
                         seen[index] = true;
                     }
                     ++index;
                 }()),
                 ...);
            },
            Record<R>::fields);
    });
    std::size_t index = 0;
    std::apply(
        [&](const auto&... f) {
            (([&] {
                 if (seen[index++]) return;
                 if (f.presence == Presence::required) from.fail("missing field `" + std::string(f.key) + "`");
                 out.*(f.member) = {};
             }()),
             ...);
        },
        Record<R>::fields);
}

// The array form, its fields starting at element `first`.
template <RecordType R>
void read_array_form(const Source& from, R& out, std::size_t first = 0) {
    const std::size_t given = from.array_size() - first;
    const std::size_t needed = required_elements<R>();
    std::size_t index = 0;
    std::apply(
        [&](const auto&... f) {
            (([&] {
                 if (index < given) read_into(from.element(first + index), out.*(f.member));
                 else if (index >= needed) out.*(f.member) = {};
                 else from.fail("invalid length " + std::to_string(given) + ", expected " + array_form_text<R>());
                 ++index;
             }()),
             ...);
        },
        Record<R>::fields);
    if (given > field_count<R>()) {
        from.fail("invalid length " + std::to_string(given) + ", expected fewer elements in array");
    }
}

template <RecordType R>
void read_into(const Source& from, R& out) {
    static_assert(readable_record<R>(), "this record is never read");
    if (from.is_object()) read_object_form(from, out);
    else if (from.is_array()) read_array_form(from, out);
    else from.fail_type(expectation_text<R>());
}

}  // namespace tw::records::detail
