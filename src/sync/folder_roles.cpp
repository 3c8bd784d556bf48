#include "sync/folder_roles.h"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

#include "imap/mailbox_name.h"
#include "imap/response.h"
#include "store/db/unicode_lower.h"

namespace tw::sync {
namespace {

// A mailbox with any of these attributes, in any letter case, is never opened.
bool marks_unselectable(std::string_view attribute) {
    static constexpr std::string_view unselectable[] = {"\\nonexistent", "\\noselect", "\\flagged", "\\important"};
    return std::any_of(std::begin(unselectable), std::end(unselectable),
                       [&](std::string_view flag) { return imap::ascii_iequals(attribute, flag); });
}

bool selectable(const imap::MailboxEntry& mailbox) {
    return std::none_of(mailbox.attributes.begin(), mailbox.attributes.end(), marks_unselectable);
}

}  // namespace

std::optional<std::string> folder_role_by_flags(const std::vector<std::string>& attributes) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> table = {{
        {"\\sent", "sent"},
        {"\\junk", "junk"},
        {"\\trash", "trash"},
        {"\\drafts", "drafts"},
        {"\\archive", "archive"},
        {"\\all", "archive"},
    }};
    for (const auto& attribute : attributes)
        for (const auto& [flag, role] : table)
            if (imap::ascii_iequals(attribute, flag)) return std::string(role);
    return std::nullopt;
}

std::optional<std::string> folder_role_by_name(std::string_view leaf) {
    static const std::array<std::pair<std::string_view, std::vector<std::string_view>>, 5> table = {{
        {"sent", {"sent", "sent mail", "sent items", "sent messages"}},
        {"drafts", {"drafts", "draft"}},
        {"trash", {"trash", "bin", "deleted", "deleted items", "deleted messages"}},
        {"junk", {"junk", "spam", "bulk mail", "junk email", "junk e-mail"}},
        {"archive", {"archive", "archives", "all mail"}},
    }};
    const std::string lowered = store::db::unicode_lower(leaf);
    for (const auto& [role, names] : table)
        if (std::find(names.begin(), names.end(), lowered) != names.end()) return std::string(role);
    return std::nullopt;
}

int folder_role_rank(std::string_view role) {
    if (role == "inbox") return 0;
    if (role == "drafts") return 1;
    if (role == "sent") return 2;
    if (role == "archive") return 4;
    if (role == "junk") return 5;
    if (role == "trash") return 6;
    return 3;
}

std::string folder_leaf_name(std::string_view name, const std::optional<std::string>& delim) {
    if (!delim || delim->empty()) return std::string(name);
    const auto at = name.rfind(*delim);
    if (at == std::string_view::npos) return std::string(name);
    return std::string(name.substr(at + delim->size()));
}

std::vector<DiscoveredFolder> discover_folders(const std::vector<imap::MailboxEntry>& mailboxes) {
    std::vector<DiscoveredFolder> folders;
    std::set<std::string> taken;
    for (const auto& mailbox : mailboxes) {
        DiscoveredFolder folder;
        folder.path = mailbox.name;
        folder.name = imap::mailbox_display_name(mailbox.name);
        folder.delim = mailbox.delimiter;
        folder.selectable = selectable(mailbox);
        if (imap::ascii_iequals(mailbox.name, "INBOX")) {
            folder.role = "inbox";
        } else if (auto role = folder_role_by_flags(mailbox.attributes); role && !taken.contains(*role)) {
            taken.insert(*role);
            folder.role = *role;
        }
        folders.push_back(std::move(folder));
    }
    for (auto& folder : folders) {
        if (!folder.role.empty() || !folder.selectable) continue;
        auto role = folder_role_by_name(folder_leaf_name(folder.name, folder.delim));
        if (role && !taken.contains(*role)) {
            taken.insert(*role);
            folder.role = *role;
        }
    }
    return folders;
}

}  // namespace tw::sync
