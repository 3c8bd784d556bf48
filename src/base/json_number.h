#pragma once
// Range-checked integer reads. The JSON library keeps 1.0 as a floating
// point number, 2^63 and above as unsigned, and converts out-of-range numbers
// by wrapping; these helpers refuse all of that.
#include <concepts>
#include <cstdint>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

namespace tw {

// True for a number written without fraction or exponent that fits 64 bits.
template <class Json>
bool is_json_integer(const Json& value) {
    return value.is_number_integer();  // true for signed and unsigned alike
}

// The value as T when it is an integer inside T's range; nothing otherwise
// (a float such as 1.0, a string, an integer out of range).
template <std::integral T, class Json>
    requires(!std::same_as<T, bool>)
std::optional<T> json_integer(const Json& value) {
    if (value.is_number_unsigned()) {
        auto number = value.template get<std::uint64_t>();
        if (std::in_range<T>(number)) return static_cast<T>(number);
    } else if (value.is_number_integer()) {
        auto number = value.template get<std::int64_t>();
        if (std::in_range<T>(number)) return static_cast<T>(number);
    }
    return std::nullopt;
}

}  // namespace tw
