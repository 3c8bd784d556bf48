#pragma once
// The argument records of the mail commands that the remote API runs: the
// body of POST /v1/rpc/{cmd} is one of these, keyed by the commands' own
// argument names. Read only.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "records/draft.h"
#include "records/record.h"
#include "records/view.h"

namespace tw::records {

struct CreateFolder {
    std::int64_t accountId = 0;
    std::string name;
    std::optional<std::int64_t> parentId;  // none: the top level
    bool local = false;                    // kept only on this computer

    bool operator==(const CreateFolder&) const = default;
};

struct FolderId {
    std::int64_t folderId = 0;

    bool operator==(const FolderId&) const = default;
};

struct ListMessages {
    View view;
    std::int64_t offset = 0;
    std::int64_t limit = 0;

    bool operator==(const ListMessages&) const = default;
};

struct ViewPosition {
    View view;
    std::optional<std::int64_t> id;
    std::optional<std::string> field;  // the list column the prefix is compared with
    std::optional<std::string> prefix;

    bool operator==(const ViewPosition&) const = default;
};

struct Search {
    std::string query;
    std::int64_t limit = 0;

    bool operator==(const Search&) const = default;
};

struct Id {
    std::int64_t id = 0;

    bool operator==(const Id&) const = default;
};

struct SetFlag {
    std::vector<std::int64_t> ids;  // may be empty; the operations bound it
    std::string flag;
    bool value = false;

    bool operator==(const SetFlag&) const = default;
};

struct MoveMessages {
    std::vector<std::int64_t> ids;
    std::int64_t folderId = 0;

    bool operator==(const MoveMessages&) const = default;
};

struct MoveToRole {
    std::vector<std::int64_t> ids;
    std::string role;

    bool operator==(const MoveToRole&) const = default;
};

struct ComposePrepare {
    std::string mode;  // "new", "reply_all", "forward" …
    std::optional<std::int64_t> id;
    std::optional<std::int64_t> accountId;
    std::optional<std::string> to;

    bool operator==(const ComposePrepare&) const = default;
};

struct Draft {
    DraftInput draft;

    bool operator==(const Draft&) const = default;
};

struct RenameFolder {
    std::int64_t folderId = 0;
    std::string name;

    bool operator==(const RenameFolder&) const = default;
};

struct Query {
    std::string q;

    bool operator==(const Query&) const = default;
};

struct SetSetting {
    std::string key;
    std::string value;

    bool operator==(const SetSetting&) const = default;
};

#define TW_READ_ONLY_RECORD(Type)                                \
    static constexpr std::string_view name = #Type;              \
    static constexpr Travel travel = Travel::read

template <>
struct Record<CreateFolder> {
    TW_READ_ONLY_RECORD(CreateFolder);
    static constexpr auto fields = std::tuple{
        field("accountId", &CreateFolder::accountId),
        field("name", &CreateFolder::name),
        field("parentId", &CreateFolder::parentId),
        defaulted("local", &CreateFolder::local),
    };
};

template <>
struct Record<FolderId> {
    TW_READ_ONLY_RECORD(FolderId);
    static constexpr auto fields = std::tuple{field("folderId", &FolderId::folderId)};
};

template <>
struct Record<ListMessages> {
    TW_READ_ONLY_RECORD(ListMessages);
    static constexpr auto fields = std::tuple{
        field("view", &ListMessages::view),
        field("offset", &ListMessages::offset),
        field("limit", &ListMessages::limit),
    };
};

template <>
struct Record<ViewPosition> {
    TW_READ_ONLY_RECORD(ViewPosition);
    static constexpr auto fields = std::tuple{
        field("view", &ViewPosition::view),
        field("id", &ViewPosition::id),
        field("field", &ViewPosition::field),
        field("prefix", &ViewPosition::prefix),
    };
};

template <>
struct Record<Search> {
    TW_READ_ONLY_RECORD(Search);
    static constexpr auto fields = std::tuple{
        field("query", &Search::query),
        field("limit", &Search::limit),
    };
};

template <>
struct Record<Id> {
    TW_READ_ONLY_RECORD(Id);
    static constexpr auto fields = std::tuple{field("id", &Id::id)};
};

template <>
struct Record<SetFlag> {
    TW_READ_ONLY_RECORD(SetFlag);
    static constexpr auto fields = std::tuple{
        field("ids", &SetFlag::ids),
        field("flag", &SetFlag::flag),
        field("value", &SetFlag::value),
    };
};

template <>
struct Record<MoveMessages> {
    TW_READ_ONLY_RECORD(MoveMessages);
    static constexpr auto fields = std::tuple{
        field("ids", &MoveMessages::ids),
        field("folderId", &MoveMessages::folderId),
    };
};

template <>
struct Record<MoveToRole> {
    TW_READ_ONLY_RECORD(MoveToRole);
    static constexpr auto fields = std::tuple{
        field("ids", &MoveToRole::ids),
        field("role", &MoveToRole::role),
    };
};

template <>
struct Record<ComposePrepare> {
    TW_READ_ONLY_RECORD(ComposePrepare);
    static constexpr auto fields = std::tuple{
        field("mode", &ComposePrepare::mode),
        field("id", &ComposePrepare::id),
        field("accountId", &ComposePrepare::accountId),
        field("to", &ComposePrepare::to),
    };
};

template <>
struct Record<Draft> {
    TW_READ_ONLY_RECORD(Draft);
    static constexpr auto fields = std::tuple{field("draft", &Draft::draft)};
};

template <>
struct Record<RenameFolder> {
    TW_READ_ONLY_RECORD(RenameFolder);
    static constexpr auto fields = std::tuple{
        field("folderId", &RenameFolder::folderId),
        field("name", &RenameFolder::name),
    };
};

template <>
struct Record<Query> {
    TW_READ_ONLY_RECORD(Query);
    static constexpr auto fields = std::tuple{field("q", &Query::q)};
};

template <>
struct Record<SetSetting> {
    TW_READ_ONLY_RECORD(SetSetting);
    static constexpr auto fields = std::tuple{
        field("key", &SetSetting::key),
        field("value", &SetSetting::value),
    };
};

#undef TW_READ_ONLY_RECORD

}  // namespace tw::records
