#pragma once
// The records in which mail is handed to whoever shows it. They travel one
// way: written, never read back.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/record.h"

namespace tw::records {

struct FolderInfo {
    std::int64_t id = 0;
    std::int64_t account_id = 0;
    std::string path;  // the server's mailbox name, or a local folder's path
    std::string name;
    std::optional<std::string> delim;  // none: the path has no hierarchy
    std::string role;                  // "inbox", "sent" … or empty
    bool selectable = false;
    std::int64_t unread = 0;  // 0 where the query counts nothing
    std::int64_t total = 0;
    bool local = false;  // kept on this computer only

    bool operator==(const FolderInfo&) const = default;
};

struct MessageRow {
    std::int64_t id = 0;
    std::int64_t account_id = 0;
    std::int64_t folder_id = 0;
    std::string folder_name;
    std::string folder_role;
    std::string from_name;
    std::string from_addr;
    std::string to_text;
    std::string subject;
    std::string preview;
    std::int64_t date = 0;
    bool seen = false;
    bool flagged = false;
    bool answered = false;
    bool draft = false;
    bool has_attach = false;
    std::int64_t size = 0;
    std::optional<std::string> snippet;  // search results only

    bool operator==(const MessageRow&) const = default;
};

struct MessagePage {
    std::vector<MessageRow> rows;
    std::int64_t total = 0;
    std::int64_t unread = 0;

    bool operator==(const MessagePage&) const = default;
};

struct SearchPage {
    std::vector<MessageRow> rows;
    std::int64_t total = 0;
    std::uint64_t micros = 0;

    bool operator==(const SearchPage&) const = default;
};

struct Address {
    std::string name;  // empty when there is none
    std::string addr;

    bool operator==(const Address&) const = default;
};

struct Attachment {
    std::uint64_t index = 0;  // position in the parser's attachment list
    std::string name;
    std::string mime;
    std::uint64_t size = 0;

    bool operator==(const Attachment&) const = default;
};

struct MessageDetail {
    std::int64_t id = 0;
    std::int64_t account_id = 0;
    std::int64_t folder_id = 0;
    std::string folder_role;
    std::string subject;
    std::vector<Address> from;
    std::vector<Address> to;
    std::vector<Address> cc;
    std::int64_t date = 0;
    std::string html;  // sanitised
    bool has_remote = false;
    std::vector<Attachment> attachments;
    bool seen = false;
    bool flagged = false;
    bool draft = false;

    bool operator==(const MessageDetail&) const = default;
};

// The one background job; a new one starts with everything empty or zero.
struct JobProgress {
    std::string kind;  // "export", "import", "backup" or "restore"
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::string text;
    bool finished = false;
    std::optional<std::string> error;     // "Cancelled" when the user stopped it
    std::optional<nlohmann::json> result;  // the summary of a successful job

    bool operator==(const JobProgress&) const = default;
};

template <>
struct Record<FolderInfo> {
    static constexpr std::string_view name = "FolderInfo";
    static constexpr Travel travel = Travel::write;
    static constexpr auto fields = std::tuple{
        field("id", &FolderInfo::id),
        field("account_id", &FolderInfo::account_id),
        field("path", &FolderInfo::path),
        field("name", &FolderInfo::name),
        field("delim", &FolderInfo::delim),
        field("role", &FolderInfo::role),
        field("selectable", &FolderInfo::selectable),
        field("unread", &FolderInfo::unread),
        field("total", &FolderInfo::total),
        field("local", &FolderInfo::local),
    };
};

template <>
struct Record<MessageRow> {
    static constexpr std::string_view name = "MessageRow";
    static constexpr Travel travel = Travel::write;
    static constexpr auto fields = std::tuple{
        field("id", &MessageRow::id),
        field("account_id", &MessageRow::account_id),
        field("folder_id", &MessageRow::folder_id),
        field("folder_name", &MessageRow::folder_name),
        field("folder_role", &MessageRow::folder_role),
        field("from_name", &MessageRow::from_name),
        field("from_addr", &MessageRow::from_addr),
        field("to_text", &MessageRow::to_text),
        field("subject", &MessageRow::subject),
        field("preview", &MessageRow::preview),
        field("date", &MessageRow::date),
        field("seen", &MessageRow::seen),
        field("flagged", &MessageRow::flagged),
        field("answered", &MessageRow::answered),
        field("draft", &MessageRow::draft),
        field("has_attach", &MessageRow::has_attach),
        field("size", &MessageRow::size),
        field("snippet", &MessageRow::snippet),
    };
};

template <>
struct Record<MessagePage> {
    static constexpr std::string_view name = "MessagePage";
    static constexpr Travel travel = Travel::write;
    static constexpr auto fields = std::tuple{
        field("rows", &MessagePage::rows),
        field("total", &MessagePage::total),
        field("unread", &MessagePage::unread),
    };
};

template <>
struct Record<SearchPage> {
    static constexpr std::string_view name = "SearchPage";
    static constexpr Travel travel = Travel::write;
    static constexpr auto fields = std::tuple{
        field("rows", &SearchPage::rows),
        field("total", &SearchPage::total),
        field("micros", &SearchPage::micros),
    };
};

template <>
struct Record<Address> {
    static constexpr std::string_view name = "Address";
    static constexpr Travel travel = Travel::write;
    static constexpr auto fields = std::tuple{
        field("name", &Address::name),
        field("addr", &Address::addr),
    };
};

template <>
struct Record<Attachment> {
    static constexpr std::string_view name = "Attachment";
    static constexpr Travel travel = Travel::write;
    static constexpr auto fields = std::tuple{
        field("index", &Attachment::index),
        field("name", &Attachment::name),
        field("mime", &Attachment::mime),
        field("size", &Attachment::size),
    };
};

template <>
struct Record<MessageDetail> {
    static constexpr std::string_view name = "MessageDetail";
    static constexpr Travel travel = Travel::write;
    static constexpr auto fields = std::tuple{
        field("id", &MessageDetail::id),
        field("account_id", &MessageDetail::account_id),
        field("folder_id", &MessageDetail::folder_id),
        field("folder_role", &MessageDetail::folder_role),
        field("subject", &MessageDetail::subject),
        field("from", &MessageDetail::from),
        field("to", &MessageDetail::to),
        field("cc", &MessageDetail::cc),
        field("date", &MessageDetail::date),
        field("html", &MessageDetail::html),
        field("has_remote", &MessageDetail::has_remote),
        field("attachments", &MessageDetail::attachments),
        field("seen", &MessageDetail::seen),
        field("flagged", &MessageDetail::flagged),
        field("draft", &MessageDetail::draft),
    };
};

template <>
struct Record<JobProgress> {
    static constexpr std::string_view name = "JobProgress";
    static constexpr Travel travel = Travel::write;
    static constexpr auto fields = std::tuple{
        field("kind", &JobProgress::kind),
        field("done", &JobProgress::done),
        field("total", &JobProgress::total),
        field("text", &JobProgress::text),
        field("finished", &JobProgress::finished),
        field("error", &JobProgress::error),
        field("result", &JobProgress::result),
    };
};

}  // namespace tw::records
