#include "filing/sent_copy.h"

#include <exception>
#include <optional>
#include <string>

#include "base/ascii_text.h"
#include "filing/filed_message.h"
#include "store/db/folders.h"
#include "store/db/savepoint.h"

namespace tw::filing {
namespace db = store::db;

namespace {

// The mail service whose server keeps its own copy of every message sent
// through it; a second copy from here would show twice.
constexpr std::string_view self_filing_domain = "gmail.com";

// Runs one step in a savepoint of its own: a failed step leaves neither
// rows nor files behind. Answers the failure's text.
template <class Step>
std::optional<std::string> run_step(actions::MailChange& change, const std::string& savepoint_name, Step step) {
    try {
        store::db::Savepoint savepoint(change.connection, savepoint_name);
        step(change);
        savepoint.keep();
    } catch (const std::exception& error) {
        return error.what();
    }
    return std::nullopt;
}

}  // namespace

bool server_files_sent_mail(std::string_view imap_host) {
    const std::string host = ascii_lowercase(imap_host);
    if (host == self_filing_domain) return true;
    return host.size() > self_filing_domain.size() && host.ends_with(self_filing_domain) &&
           host[host.size() - self_filing_domain.size() - 1] == '.';
}

SentFiling file_sent_copy(actions::MailChange& change, const records::Account& account, const DraftRefs& refs,
                          const content::BuiltMessage& message) {
    SentFiling filing;
    if (!server_files_sent_mail(account.imap_host)) {
        const auto failed = run_step(change, "sent_copy", [&](actions::MailChange& step) {
            const auto folder = db::find_folder_by_role(step.connection, account.id, "sent");
            if (folder) file_built_message(step, *folder, message, FiledAs::sent_copy);
        });
        if (failed)
            filing.left_undone.push_back(
                "The message was sent, but its copy could not be saved in the Sent folder: " + *failed);
    }
    if (refs.draft_id) {
        const auto failed = run_step(change, "sent_draft",
                                     [&](actions::MailChange& step) { discard_draft_message(step, *refs.draft_id); });
        if (failed)
            filing.left_undone.push_back(
                "The message was sent, but its draft could not be removed: " + *failed);
    }
    if (refs.reply_to_id) {
        // A reply that is not marked answered is a small blemish, not worth
        // a message to the user.
        run_step(change, "sent_answered", [&](actions::MailChange& step) {
            actions::set_message_flag(step.connection, {*refs.reply_to_id}, "answered", true);
        });
    }
    return filing;
}

}  // namespace tw::filing
