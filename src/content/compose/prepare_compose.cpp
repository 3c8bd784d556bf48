#include "content/compose/prepare_compose.h"

#include "base/error.h"
#include "base/white_space.h"
#include "content/addresses.h"
#include "content/attachments.h"
#include "content/compose/quote_text.h"
#include "content/compose/reply_recipients.h"
#include "content/html/render.h"
#include "content/message_headers.h"
#include "content/mime_message.h"
#include "content/text_util.h"

namespace tw::content {
namespace {

using records::PreparedDraft;

constexpr std::string_view blockquote_start =
    "<blockquote type=\"cite\" style=\"margin:0 0 0 0.8ex;border-left:2px solid #d8cfc4;padding-left:1.2ex\">";

// What every mode but "new" reads from the stored message.
struct Original {
    std::int64_t id = 0;
    ComposeLocation location;
    std::string own_address;
    MimeMessage message;
    ReplyHeaders headers;
    std::vector<Address> bcc;
    std::string subject;
    std::int64_t date = 0;
    std::string quoted_html;
};

Original load_original(const ComposeSource& source, std::int64_t id) {
    const auto location = source.find_message(id);
    if (!location) throw Error("That message is no longer available");
    const auto account = source.find_account(location->account_id);
    if (!account) throw Error("Account not found");
    const std::string raw = source.read_message(location->account_id, id);
    auto parsed = parse_message(raw);
    if (!parsed) throw Error("That message could not be read");
    std::string quoted_html = render_body_html(*parsed, true);
    Original original{id, *location, unicode_lowercase(account->email), std::move(*parsed), {}, {}, {}, 0,
                      std::move(quoted_html)};
    const MimeMessage& m = original.message;
    original.headers = {address_list(m, "From"), address_list(m, "Reply-To"), address_list(m, "To"),
                        address_list(m, "Cc")};
    original.bcc = address_list(m, "Bcc");
    original.subject = std::string(trim(header_subject(m).value_or("")));
    original.date = header_date(m).value_or(0);
    return original;
}

std::string forward_block(const Original& o) {
    std::string block = forward_intro();
    block += "From: " + escape_html_text(format_address_list(o.headers.from)) + "<br>";
    block += "Date: " + escape_html_text(quote_date(o.date)) + "<br>";
    block += "Subject: " + escape_html_text(o.subject) + "<br>";
    block += "To: " + escape_html_text(format_address_list(o.headers.to));
    if (!o.headers.cc.empty()) block += "<br>Cc: " + escape_html_text(format_address_list(o.headers.cc));
    block += "</div><div><br></div>";
    return block;
}

std::string reply_quote(const Original& o) {
    std::optional<Address> first_from;
    if (!o.headers.from.empty()) first_from = o.headers.from.front();
    std::string html = "<div><br></div><div><br></div><div>On " + escape_html_text(quote_date(o.date)) + ", " +
                       escape_html_text(format_mailbox(first_from).value_or("")) + " wrote:</div>";
    html += blockquote_start;
    html += o.quoted_html;
    html += "</blockquote><div><br></div>";
    return html;
}

void fill_forward(PreparedDraft& draft, const ComposeSource& source, const Original& o) {
    draft.subject = "Fwd: " + strip_subject_prefixes(o.subject, {"fwd:", "fw:"});
    draft.html = forward_block(o) + o.quoted_html;
    draft.attachments = source.stage_attachments(message_attachments(o.message));
}

void fill_draft(PreparedDraft& draft, const ComposeSource& source, const Original& o) {
    draft.to = format_address_list(o.headers.to);
    draft.cc = format_address_list(o.headers.cc);
    draft.bcc = format_address_list(o.bcc);
    draft.subject = o.subject;
    draft.html = o.quoted_html;
    draft.attachments = source.stage_attachments(message_attachments(o.message));
    draft.in_reply_to = in_reply_to_id(o.message);
    draft.references = joined_ids(header_ids(o.message, "References"));
    draft.draft_id = o.id;
}

void fill_reply(PreparedDraft& draft, const Original& o, bool reply_all) {
    const ReplyRecipients recipients =
        reply_recipients(o.headers, o.own_address, o.location.folder_role == "sent", reply_all);
    draft.to = format_address_list(recipients.to);
    draft.cc = format_address_list(recipients.cc);
    draft.subject = "Re: " + strip_subject_prefixes(o.subject, {"re:"});
    draft.html = reply_quote(o);
    const std::optional<std::string> own_id = message_id(o.message);
    std::vector<std::string> references = header_ids(o.message, "References");
    if (own_id) references.push_back(*own_id);
    draft.in_reply_to = own_id;
    draft.references = joined_ids(references);
    draft.reply_to_id = o.id;
}

}  // namespace

records::PreparedDraft prepare_compose(const ComposeSource& source, const ComposeRequest& request) {
    PreparedDraft draft;
    draft.account_id = request.account_id;
    draft.to = request.to.value_or("");
    if (request.mode == "new") return draft;
    if (!request.message_id) throw Error("No message selected");

    const Original original = load_original(source, *request.message_id);
    draft.account_id = original.location.account_id;
    if (request.mode == "forward") {
        fill_forward(draft, source, original);
    } else if (request.mode == "draft") {
        fill_draft(draft, source, original);
    } else {
        fill_reply(draft, original, request.mode == "reply_all");
    }
    return draft;
}

}  // namespace tw::content
