#include "records/op.h"

#include <array>
#include <utility>

#include "records/codec.h"

namespace tw::records {
namespace {

using detail::Source;

constexpr std::string_view kTag = "kind";

using Change = decltype(Op::change);

template <class Variant>
constexpr std::string_view variant_name() {
    return Record<Variant>::name;
}

// The variants' names in the order of the variant's alternatives.
constexpr auto kVariantNames = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array{variant_name<std::variant_alternative_t<I, Change>>()...};
}(std::make_index_sequence<std::variant_size_v<Change>>{});

// The tag's value: a string naming one of the variants, exact case.
std::size_t variant_index(const Source& tag) {
    if (tag.type() != nlohmann::json::value_t::string) tag.fail_type("variant identifier");
    const std::string& name = tag.scalar().get_ref<const std::string&>();
    for (std::size_t i = 0; i < kVariantNames.size(); ++i) {
        if (name == kVariantNames[i]) return i;
    }
    std::string expected;
    for (std::string_view known : kVariantNames) {
        expected += (expected.empty() ? "`" : ", `") + std::string(known) + "`";
    }
    tag.fail("unknown variant `" + name + "`, expected one of " + expected);
}

// Reads the variant at `index`, which variant_index has checked.
template <std::size_t I = 0>
Op read_variant(std::size_t index, const Source& from, bool array_form) {
    if constexpr (I + 1 < std::variant_size_v<Change>) {
        if (index != I) return read_variant<I + 1>(index, from, array_form);
    }
    std::variant_alternative_t<I, Change> change;
    // In the object form "kind" is not a field of the variant and is skipped
    // like any other undeclared key.
    if (array_form) detail::read_array_form(from, change, 1);
    else detail::read_object_form(from, change);
    return Op{std::move(change)};
}

Op read_op(const Source& from) {
    if (from.is_array()) {
        if (from.array_size() == 0) from.fail("missing field `kind`");
        return read_variant(variant_index(from.element(0)), from, true);
    }
    if (!from.is_object()) from.fail_type("internally tagged enum Op");
    std::optional<std::size_t> index;
    from.for_each_member([&](std::string_view key, const Source& value) {
        if (key == kTag) index = variant_index(value);
    });
    if (!index) from.fail("missing field `kind`");
    return read_variant(*index, from, false);
}

}  // namespace

std::string serialize_op(const Op& op) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    std::visit(
        [&](const auto& change) {
            using Variant = std::remove_cvref_t<decltype(change)>;
            object[std::string(kTag)] = std::string(variant_name<Variant>());
            detail::append_fields(object, change);
        },
        op.change);
    return dump_json_compact(object);
}

Op deserialize_op(std::string_view payload) {
    return detail::read_text_root(payload, read_op);
}

}  // namespace tw::records
