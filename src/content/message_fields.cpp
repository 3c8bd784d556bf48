#include "content/message_fields.h"

#include "base/utf8.h"
#include "base/white_space.h"
#include "content/addresses.h"
#include "content/attachments.h"
#include "content/message_headers.h"
#include "content/message_text.h"
#include "content/text_util.h"

namespace tw::content {
namespace {

constexpr std::size_t kMaxBodyBytes = 1'000'000;
constexpr std::size_t kMaxUnreadableChars = 200'000;
constexpr std::size_t kPreviewGatherBytes = 240;
constexpr std::size_t kPreviewChars = 200;

ParsedMessage unreadable(std::string_view raw, std::int64_t fallback_date) {
    ParsedMessage m;
    m.subject = "(unreadable message)";
    m.body = std::string(first_chars(utf8::make_valid(raw), kMaxUnreadableChars));
    m.date = fallback_date;
    return m;
}

}  // namespace

std::string make_preview(std::string_view body) {
    std::string gathered;
    std::size_t pos = 0;
    while (pos < body.size() && gathered.size() <= kPreviewGatherBytes) {
        std::size_t end = body.find('\n', pos);
        if (end == std::string_view::npos) end = body.size();
        const std::string_view line = trim(body.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line.front() == '>') continue;
        if (!gathered.empty()) gathered.push_back(' ');
        gathered.append(line);
    }
    return std::string(first_chars(collapse_white_space(gathered), kPreviewChars));
}

ParsedMessage parse_message_fields(std::string_view raw, std::int64_t fallback_date) {
    const auto message = parse_message_borrowing(raw);
    if (!message) return unreadable(raw, fallback_date);

    ParsedMessage m;
    m.subject = std::string(trim(header_subject(*message).value_or("")));
    const auto from = address_list(*message, "From");
    if (!from.empty()) {
        m.from_name = from.front().name.empty() ? from.front().addr : from.front().name;
        m.from_addr = from.front().addr;
    }
    m.to_text = format_address_list(address_list(*message, "To"));
    m.cc_text = format_address_list(address_list(*message, "Cc"));
    m.body = message_text(*message);
    if (m.body.size() > kMaxBodyBytes) m.body.resize(utf8::cut_at_boundary(m.body, kMaxBodyBytes).size());
    m.preview = make_preview(m.body);

    const auto date = header_date(*message);
    m.date = date && *date > 0 ? *date : fallback_date;
    m.message_id = message_id(*message);
    m.in_reply_to = in_reply_to_id(*message);
    m.refs = joined_ids(header_ids(*message, "References"));

    std::vector<std::string> names;
    for (std::size_t position : listed_attachment_positions(*message)) {
        names.push_back(attachment_display_name(message->attachments()[position], position));
    }
    m.attachment_names = join_with_spaces(names);
    m.has_attach = !names.empty();
    return m;
}

}  // namespace tw::content
