#pragma once
// How a record is declared: its name and its ordered fields, each a JSON key,
// a member and a presence rule. The readers and writers of every record are
// derived from that declaration (see records/codec.h), so the JSON rules are
// written once.
//
//   template <> struct Record<Address> {
//       static constexpr std::string_view name = "Address";
//       static constexpr Travel travel = Travel::write;
//       static constexpr auto fields = std::tuple{field("name", &Address::name),
//                                                 field("addr", &Address::addr)};
//   };
//
// A field's kind follows from its member's type: std::string (text),
// std::int64_t (i64), std::uint16_t, std::uint32_t, std::uint64_t, bool,
// std::vector<K>, std::optional<K>, another record, nlohmann::json (any value).
#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace tw::records {

// required: the key must be present. optional: absent and null both mean none
// (members of type std::optional). defaulted: absent gives the value-initialised
// member; such fields may also be left off the end of the array form.
enum class Presence { required, optional, defaulted };

// Which way a record travels; the other side does not exist for it.
enum class Travel { read, write, both };

template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

template <class R, class T>
struct Field {
    using record_type = R;
    using value_type = T;
    std::string_view key;
    T R::*member;
    Presence presence;
};

template <class R, class T>
constexpr Field<R, T> field(std::string_view key, T R::*member) {
    return {key, member, is_optional_v<T> ? Presence::optional : Presence::required};
}

template <class R, class T>
constexpr Field<R, T> defaulted(std::string_view key, T R::*member) {
    return {key, member, Presence::defaulted};
}

// Specialised once per record, next to the record's declaration.
template <class R>
struct Record;

template <class R>
concept RecordType = requires {
    { Record<R>::name } -> std::convertible_to<std::string_view>;
    Record<R>::fields;
    Record<R>::travel;
};

template <class R>
constexpr bool readable_record() {
    return Record<R>::travel != Travel::write;
}

template <class R>
constexpr bool writable_record() {
    return Record<R>::travel != Travel::read;
}

template <class R>
constexpr std::size_t field_count() {
    return std::tuple_size_v<std::remove_cvref_t<decltype(Record<R>::fields)>>;
}

}  // namespace tw::records
