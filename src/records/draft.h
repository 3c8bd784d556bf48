#pragma once
// A message being composed, as the page hands it over (DraftInput) and as
// compose preparation hands it to the page (PreparedDraft), and the files
// attached to it.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "records/record.h"

namespace tw::records {

struct AttachIn {
    std::string path;  // on this computer, or a sealed file under staging
    std::string name;  // the attachment's file name; its extension gives the type
    std::uint64_t size = 0;  // for display only

    bool operator==(const AttachIn&) const = default;
};

struct DraftInput {
    std::int64_t account_id = 0;
    std::string to;  // as typed; may be empty
    std::string cc;
    std::string bcc;
    std::string subject;
    std::string html;
    std::vector<AttachIn> attachments;
    std::optional<std::string> in_reply_to;
    std::optional<std::string> references;
    std::optional<std::int64_t> reply_to_id;  // marked answered once sent
    std::optional<std::int64_t> draft_id;     // replaced on save, removed on send

    bool operator==(const DraftInput&) const = default;
};

// DraftInput's keys, with no account when none was chosen.
struct PreparedDraft {
    std::optional<std::int64_t> account_id;
    std::string to;
    std::string cc;
    std::string bcc;
    std::string subject;
    std::string html;
    std::vector<AttachIn> attachments;
    std::optional<std::string> in_reply_to;
    std::optional<std::string> references;
    std::optional<std::int64_t> reply_to_id;
    std::optional<std::int64_t> draft_id;

    bool operator==(const PreparedDraft&) const = default;
};

template <>
struct Record<AttachIn> {
    static constexpr std::string_view name = "AttachIn";
    static constexpr Travel travel = Travel::both;
    static constexpr auto fields = std::tuple{
        field("path", &AttachIn::path),
        field("name", &AttachIn::name),
        defaulted("size", &AttachIn::size),
    };
};

template <>
struct Record<DraftInput> {
    static constexpr std::string_view name = "DraftInput";
    static constexpr Travel travel = Travel::read;
    static constexpr auto fields = std::tuple{
        field("account_id", &DraftInput::account_id),
        field("to", &DraftInput::to),
        field("cc", &DraftInput::cc),
        field("bcc", &DraftInput::bcc),
        field("subject", &DraftInput::subject),
        field("html", &DraftInput::html),
        field("attachments", &DraftInput::attachments),
        field("in_reply_to", &DraftInput::in_reply_to),
        field("references", &DraftInput::references),
        field("reply_to_id", &DraftInput::reply_to_id),
        field("draft_id", &DraftInput::draft_id),
    };
};

template <>
struct Record<PreparedDraft> {
    static constexpr std::string_view name = "PreparedDraft";
    static constexpr Travel travel = Travel::write;
    static constexpr auto fields = std::tuple{
        field("account_id", &PreparedDraft::account_id),
        field("to", &PreparedDraft::to),
        field("cc", &PreparedDraft::cc),
        field("bcc", &PreparedDraft::bcc),
        field("subject", &PreparedDraft::subject),
        field("html", &PreparedDraft::html),
        field("attachments", &PreparedDraft::attachments),
        field("in_reply_to", &PreparedDraft::in_reply_to),
        field("references", &PreparedDraft::references),
        field("reply_to_id", &PreparedDraft::reply_to_id),
        field("draft_id", &PreparedDraft::draft_id),
    };
};

}  // namespace tw::records
