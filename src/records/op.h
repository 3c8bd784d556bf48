#pragma once
// A change queued for an account's IMAP server, stored as JSON text in the
// payload of an ops row until the account's worker has replayed it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "records/record.h"

namespace tw::records {

// One message of an Op. Without uid the replay searches by message_id; with
// neither it names no message on the server.
struct Target {
    std::optional<std::uint32_t> uid;
    std::optional<std::string> message_id;

    bool operator==(const Target&) const = default;
};

// The variants of Op, declared apart so that each is a complete type (with
// its defaults) before the variant holding them is.
namespace op {

// Set (add) or clear a system flag such as "\\Seen" on the targets.
struct Flags {
    std::string folder;  // server path of the folder holding the targets
    std::vector<Target> targets;
    std::string flag;
    bool add = false;

    bool operator==(const Flags&) const = default;
};

struct Move {
    std::string folder;
    std::vector<Target> targets;
    std::string dest;  // server path of the destination

    bool operator==(const Move&) const = default;
};

struct Delete {
    std::string folder;
    std::vector<Target> targets;

    bool operator==(const Delete&) const = default;
};

// Upload the stored message msg_id into folder.
struct Append {
    std::string folder;
    std::int64_t msg_id = 0;
    std::vector<std::string> flags;  // e.g. "\\Draft", "\\Seen"
    bool drop_after = false;         // delete the local copy once uploaded

    bool operator==(const Append&) const = default;
};

}  // namespace op

struct Op {
    using Flags = op::Flags;
    using Move = op::Move;
    using Delete = op::Delete;
    using Append = op::Append;

    std::variant<Flags, Move, Delete, Append> change;

    bool operator==(const Op&) const = default;
};

// The payload text: compact JSON whose first member is "kind" naming the
// variant, then the variant's fields in declaration order. Never fails.
std::string serialize_op(const Op& op);

// Reads a payload: the object form (kind anywhere among the members) or the
// array form (the variant name first). Throws ReadError on anything else.
Op deserialize_op(std::string_view payload);

template <>
struct Record<Target> {
    static constexpr std::string_view name = "Target";
    static constexpr Travel travel = Travel::both;
    static constexpr auto fields = std::tuple{
        field("uid", &Target::uid),
        field("message_id", &Target::message_id),
    };
};

template <>
struct Record<Op::Flags> {
    static constexpr std::string_view name = "Flags";
    static constexpr Travel travel = Travel::both;
    static constexpr auto fields = std::tuple{
        field("folder", &Op::Flags::folder),
        field("targets", &Op::Flags::targets),
        field("flag", &Op::Flags::flag),
        field("add", &Op::Flags::add),
    };
};

template <>
struct Record<Op::Move> {
    static constexpr std::string_view name = "Move";
    static constexpr Travel travel = Travel::both;
    static constexpr auto fields = std::tuple{
        field("folder", &Op::Move::folder),
        field("targets", &Op::Move::targets),
        field("dest", &Op::Move::dest),
    };
};

template <>
struct Record<Op::Delete> {
    static constexpr std::string_view name = "Delete";
    static constexpr Travel travel = Travel::both;
    static constexpr auto fields = std::tuple{
        field("folder", &Op::Delete::folder),
        field("targets", &Op::Delete::targets),
    };
};

template <>
struct Record<Op::Append> {
    static constexpr std::string_view name = "Append";
    static constexpr Travel travel = Travel::both;
    static constexpr auto fields = std::tuple{
        field("folder", &Op::Append::folder),
        field("msg_id", &Op::Append::msg_id),
        field("flags", &Op::Append::flags),
        defaulted("drop_after", &Op::Append::drop_after),
    };
};

}  // namespace tw::records
