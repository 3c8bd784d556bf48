#include "records/op.h"

#include "records/codec.h"

namespace tw::records {
namespace {

using detail::Source;

constexpr std::string_view kTag = "kind";

template <class Variant>
std::string_view variant_name() {
    return Record<Variant>::name;
}

// The tag's value: a string naming one of the variants, exact case.
std::size_t variant_index(const Source& tag) {
    if (tag.type() != nlohmann::json::value_t::string) tag.fail_type("variant identifier");
    const std::string& name = tag.scalar().get_ref<const std::string&>();
    constexpr std::array<std::string_view, 4> names{"Flags", "Move", "Delete", "Append"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (name == names[i]) return i;
    }
    tag.fail("unknown variant `" + name + "`, expected one of `Flags`, `Move`, `Delete`, `Append`");
}

template <std::size_t I = 0>
Op read_variant(std::size_t index, const Source& from, bool array_form) {
    using Variant = std::variant_alternative_t<I, decltype(Op::change)>;
    if (index == I) {
        Variant change;
        // In the object form "kind" is not a field of the variant and is
        // skipped like any other undeclared key.
        if (array_form) detail::read_array_form(from, change, 1);
        else detail::read_object_form(from, change);
        return Op{std::move(change)};
    }
    if constexpr (I + 1 < std::variant_size_v<decltype(Op::change)>) {
        return read_variant<I + 1>(index, from, array_form);
    } else {
        from.fail("unknown variant");
    }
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
