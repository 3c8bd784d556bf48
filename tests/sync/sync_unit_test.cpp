// The parts of the synchronisation that need no server: folder roles and
// discovery, flag packing, download batches, Message-ID cleaning and the
// status and event payloads.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json_dump.h"
#include "sync/folder_roles.h"
#include "sync/folder_sync.h"
#include "sync/replay.h"
#include "sync/sync_context.h"

namespace {

using tw::imap::MailboxEntry;
using tw::sync::DiscoveredFolder;

struct DiscoveryCase {
    std::string title;
    std::vector<MailboxEntry> listed;
    std::vector<std::string> roles;  // per mailbox, in order
    std::vector<bool> selectable;    // empty: all selectable
};

TEST(FolderDiscovery, GivesRolesByAttributesThenByNames) {
    const std::vector<DiscoveryCase> cases = {
        {"special-use attributes, inbox by name",
         {{"INBOX", "/", {"\\HasNoChildren"}},
          {"Drafts", "/", {"\\Drafts"}},
          {"Sent", "/", {"\\Sent"}},
          {"Bin", "/", {"\\Trash"}},
          {"Spam", "/", {"\\junk"}},
          {"Everything", "/", {"\\All"}}},
         {"inbox", "drafts", "sent", "trash", "junk", "archive"},
         {}},
        {"two folders marked sent: the first keeps it, a later name cannot take it",
         {{"A", "/", {"\\Sent"}}, {"B", "/", {"\\Sent"}}, {"Sent Items", "/", {}}},
         {"sent", "", ""},
         {}},
        {"attributes win over an earlier name",
         {{"Sent", "/", {}}, {"Outbox/Sent", "/", {"\\Sent"}}},
         {"", "sent"},
         {}},
        {"a server without special-use",
         {{"Sent Items", "/", {}},
          {"Deleted Items", "/", {}},
          {"Junk E-mail", "/", {}},
          {"[Gmail]/All Mail", "/", {}},
          {"Drafts", std::nullopt, {}}},
         {"sent", "trash", "junk", "archive", "drafts"},
         {}},
        {"the first of two names takes the role",
         {{"Trash", ".", {}}, {"INBOX.Trash", ".", {}}},
         {"trash", ""},
         {}},
        {"inbox only by the whole name, in any case",
         {{"Inbox", "/", {}}, {"inbox", "/", {}}, {"INBOX/Receipts", "/", {}}},
         {"inbox", "inbox", ""},
         {}},
        {"unselectable folders keep no role from their name",
         {{"Trash", "/", {"\\Noselect"}}, {"Junk", "/", {"\\NonExistent"}}, {"Archive", "/", {"\\HasChildren"}}},
         {"", "", "archive"},
         {false, false, true}},
        {"an attribute role is kept on an unselectable folder",
         {{"Sent", "/", {"\\Noselect", "\\Sent"}}},
         {"sent"},
         {false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const auto found = tw::sync::discover_folders(c.listed);
        ASSERT_EQ(found.size(), c.listed.size());
        for (std::size_t at = 0; at < found.size(); ++at) {
            EXPECT_EQ(found[at].role, c.roles[at]) << found[at].path;
            EXPECT_EQ(found[at].selectable, c.selectable.empty() || c.selectable[at]) << found[at].path;
            EXPECT_EQ(found[at].path, c.listed[at].name);
            EXPECT_EQ(found[at].delim, c.listed[at].delimiter);
        }
    }
}

TEST(FolderDiscovery, DecodesModifiedUtf7NamesAndKeepsThePath) {
    const auto found = tw::sync::discover_folders({{"&AOk-t&AOk-", "/", {}}, {"Bad&-+", "/", {}}, {"Bad&AOk", "/", {}}});
    ASSERT_EQ(found.size(), 3U);
    EXPECT_EQ(found[0].path, "&AOk-t&AOk-");
    EXPECT_EQ(found[0].name, "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(found[1].name, "Bad&+");
    EXPECT_EQ(found[2].name, "Bad&AOk");  // not valid modified UTF-7: shown as sent
}

TEST(FolderRoles, NamesFlagsAndRanks) {
    const std::vector<std::pair<std::string, std::string>> names = {
        {"SENT MAIL", "sent"},   {"sent messages", "sent"}, {"Draft", "drafts"},       {"BIN", "trash"},
        {"deleted messages", "trash"}, {"Bulk Mail", "junk"}, {"junk email", "junk"},  {"Archives", "archive"},
        {"All Mail", "archive"}, {"Inbox", ""},            {"Sent ", ""},              {"Sentx", ""},
    };
    for (const auto& [name, role] : names)
        EXPECT_EQ(tw::sync::folder_role_by_name(name).value_or(""), role) << name;
    EXPECT_EQ(tw::sync::folder_role_by_flags({"\\HasNoChildren", "\\ALL", "\\Sent"}).value_or(""), "archive");
    EXPECT_FALSE(tw::sync::folder_role_by_flags({"\\Flagged", "\\Important"}));
    const std::vector<std::pair<std::string, int>> ranks = {{"inbox", 0}, {"drafts", 1}, {"sent", 2}, {"", 3},
                                                            {"Inbox", 3}, {"archive", 4}, {"junk", 5}, {"trash", 6}};
    for (const auto& [role, rank] : ranks) EXPECT_EQ(tw::sync::folder_role_rank(role), rank) << role;
}

TEST(FolderRoles, LeafNames) {
    const std::vector<std::tuple<std::string, std::optional<std::string>, std::string>> cases = {
        {"a/b/c", "/", "c"}, {"a.b", ".", "b"}, {"a/b", std::nullopt, "a/b"},
        {"a/b", "", "a/b"},  {"abc", "/", "abc"}, {"a::b", "::", "b"},
    };
    for (const auto& [name, delim, leaf] : cases) EXPECT_EQ(tw::sync::folder_leaf_name(name, delim), leaf) << name;
}

TEST(FolderSyncPlanning, PacksOnlyTheFourFlags) {
    EXPECT_EQ(tw::sync::pack_flags({}), 0);
    EXPECT_EQ(tw::sync::pack_flags({"\\Seen", "\\Recent", "$Junk"}), 1);
    EXPECT_EQ(tw::sync::pack_flags({"\\Draft", "\\Answered", "\\Flagged", "\\Seen"}), 15);
    EXPECT_EQ(tw::sync::pack_flags({"\\seen", "\\Deleted"}), 0);
}

// The lengths of the runs that `end_of` cuts `sizes` into, one after another.
using RunEnd = std::size_t (*)(const std::vector<std::uint64_t>&, std::size_t);
std::vector<std::size_t> run_lengths(const std::vector<std::uint64_t>& sizes, RunEnd end_of) {
    std::vector<std::size_t> lengths;
    for (std::size_t start = 0; start < sizes.size();) {
        const std::size_t end = end_of(sizes, start);
        lengths.push_back(end - start);
        start = end;
    }
    return lengths;
}

struct RunCase {
    std::string title;
    std::vector<std::uint64_t> sizes;
    std::vector<std::size_t> lengths;
};

TEST(FolderSyncPlanning, DownloadBatchesByCountAndBytes) {
    const std::vector<RunCase> cases = {
        {"45 of 100,000 bytes", std::vector<std::uint64_t>(45, 100'000), {30, 15}},
        {"5 MB then 4 MB", {5'000'000, 4'000'000}, {1, 1}},
        {"one of 20 MB", {20'000'000}, {1}},
        {"exactly 8,000,000 bytes fit", {4'000'000, 4'000'000, 1}, {2, 1}},
        {"one byte more does not", {4'000'000, 4'000'001}, {1, 1}},
        {"a big one alone after small ones", {10, 10, 9'000'000, 10}, {2, 1, 1}},
        {"sizes unknown (0) go by count", std::vector<std::uint64_t>(61, 0), {30, 30, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(run_lengths(c.sizes, tw::sync::download_batch_end), c.lengths) << c.title;
}

TEST(FolderSyncPlanning, BatchesShareACommitUpToALimitOfCountAndBytes) {
    const std::vector<RunCase> cases = {
        {"the first alone, then sixteen to a commit", std::vector<std::uint64_t>(40, 300'000), {1, 16, 16, 7}},
        {"exactly 32,000,000 bytes together", {1, 8'000'000, 8'000'000, 8'000'000, 8'000'000, 1}, {1, 4, 1}},
        {"one byte more ends the group", {1, 16'000'000, 16'000'001}, {1, 1, 1}},
        {"a batch larger than the limit alone", {10, 10, 40'000'000, 10, 10}, {1, 1, 1, 2}},
        {"two batches: each alone", {10, 10}, {1, 1}},
        {"nothing to store", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(run_lengths(c.sizes, tw::sync::commit_group_end), c.lengths) << c.title;
}

TEST(ReplayHelpers, CleansMessageIdsForSearch) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<plain@example.test>", "<plain@example.test>"},
        {"<a\"b@x>", "<ab@x>"},
        {"<a\\b@x>", "<ab@x>"},
        {std::string("<a\r\n\t\x01\x7f" "b@x>"), "<ab@x>"},
        {"<\xC2\x85" "c@x>", "<c@x>"},                // U+0085 is a control character
        {"<\xC2\xA0" "d@x>", "<\xC2\xA0" "d@x>"},  // U+00A0 is not
        {"<\xC3\xA9@x>", "<\xC3\xA9@x>"},
    };
    for (const auto& [raw, cleaned] : cases) EXPECT_EQ(tw::sync::clean_message_id(raw), cleaned) << raw;
}

TEST(SyncStatus, StoresAndEmitsTheCompactObject) {
    tw::sync::SyncContext context;
    context.status = std::make_shared<tw::sync::SyncStatusTable>();
    std::vector<std::pair<std::string, std::string>> emitted;
    context.emit = [&](const std::string& name, const nlohmann::ordered_json& payload) {
        emitted.emplace_back(name, tw::dump_json_compact(payload));
    };
    tw::sync::set_sync_status(context, 7, "syncing", "Connecting");
    tw::sync::set_sync_status(context, 7, "idle", "");
    tw::sync::emit_mail_changed(context, 7);
    tw::sync::emit_folders_changed(context, 8);
    tw::sync::emit_new_mail(context, 7, 1765000000);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"sync-status", R"({"account_id":7,"state":"syncing","text":"Connecting"})"},
        {"sync-status", R"({"account_id":7,"state":"idle","text":""})"},
        {"mail-changed", R"({"account_id":7})"},
        {"folders-changed", R"({"account_id":8})"},
        {"new-mail", R"({"account_id":7,"newest":1765000000})"},
    };
    EXPECT_EQ(emitted, expected);
    EXPECT_EQ(tw::dump_json_compact(*context.status->get(7)), R"({"account_id":7,"state":"idle","text":""})");
    context.status->remove(7);
    EXPECT_FALSE(context.status->get(7));
}

}  // namespace
