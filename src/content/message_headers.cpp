#include "content/message_headers.h"

#include "base/utf8.h"
#include "base/white_space.h"
#include "content/addresses.h"
#include "content/gobject_ptr.h"
#include "content/mime_part.h"
#include "content/text_util.h"

namespace tw::content {
namespace {

std::string valid_or_empty(const char* s) { return s != nullptr ? utf8::make_valid(s) : std::string(); }

// An address written as an empty quoted string ("") is empty too.
std::string address_or_empty(const char* addr) {
    std::string text = valid_or_empty(addr);
    return text == "\"\"" ? std::string() : text;
}

void flatten(InternetAddressList* list, std::vector<Address>& out, int depth) {
    if (list == nullptr || depth > 2) return;
    const int count = internet_address_list_length(list);
    for (int i = 0; i < count; ++i) {
        InternetAddress* address = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(address)) {
            flatten(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), out, depth + 1);
        } else if (INTERNET_ADDRESS_IS_MAILBOX(address)) {
            const std::string name = valid_or_empty(internet_address_get_name(address));
            const std::string addr =
                address_or_empty(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address)));
            push_address(out, name, addr);
        }
    }
}

// `value` with each empty angle address ("Name <>") written as "<\"\">":
// GMime refuses an empty one, dropping the display name with it.
std::string with_empty_addresses_quoted(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    bool quoted = false;
    int comment_depth = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        out.push_back(c);
        if (c == '\\' && (quoted || comment_depth > 0) && i + 1 < value.size()) {
            out.push_back(value[++i]);
        } else if (quoted) {
            quoted = c != '"';
        } else if (c == '(') {
            ++comment_depth;
        } else if (comment_depth > 0) {
            if (c == ')') --comment_depth;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '<') {
            std::size_t close = i + 1;
            while (close < value.size() && (value[close] == ' ' || value[close] == '\t')) ++close;
            if (close < value.size() && value[close] == '>') {
                out.append("\"\">");
                i = close;
            }
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> header_subject(const MimeMessage& message) {
    const auto value = last_unfolded_header(message.object(), "Subject");
    if (!value) return std::nullopt;
    GCharPtr decoded(g_mime_utils_header_decode_text(parser_options(), value->c_str()));
    return utf8::make_valid(decoded ? decoded.get() : value->c_str());
}

std::vector<Address> address_list(const MimeMessage& message, std::string_view header) {
    std::vector<Address> out;
    const auto value = last_unfolded_header(message.object(), header);
    if (!value) return out;
    GObjectPtr<InternetAddressList> list(
        internet_address_list_parse(parser_options(), with_empty_addresses_quoted(*value).c_str()));
    flatten(list.get(), out, 0);
    return out;
}

std::vector<std::string> header_ids(const MimeMessage& message, std::string_view header) {
    std::vector<std::string> ids;
    const auto value = last_unfolded_header(message.object(), header);
    if (!value) return ids;
    if (GMimeReferences* refs = g_mime_references_parse(parser_options(), value->c_str())) {
        for (int i = 0; i < g_mime_references_length(refs); ++i) {
            const char* id = g_mime_references_get_message_id(refs, i);
            if (id != nullptr && *id != '\0') ids.push_back(utf8::make_valid(id));
        }
        g_mime_references_free(refs);
    }
    if (ids.empty() && !trim(*value).empty()) {
        // An identifier written without angle brackets.
        GCharPtr id(g_mime_utils_decode_message_id(value->c_str()));
        if (id && *id.get() != '\0') ids.push_back(utf8::make_valid(id.get()));
    }
    return ids;
}

std::optional<std::string> joined_ids(const std::vector<std::string>& ids) {
    if (ids.empty()) return std::nullopt;
    return join_with_spaces(ids);
}

std::optional<std::string> in_reply_to_id(const MimeMessage& message) {
    auto ids = header_ids(message, "In-Reply-To");
    if (ids.empty()) return std::nullopt;
    return std::move(ids.front());
}

std::optional<std::string> message_id(const MimeMessage& message) {
    auto ids = header_ids(message, "Message-ID");
    if (ids.empty()) return std::nullopt;
    return std::move(ids.back());
}

std::optional<std::int64_t> header_date(const MimeMessage& message) {
    const auto value = last_unfolded_header(message.object(), "Date");
    if (!value) return std::nullopt;
    GDateTime* date = g_mime_utils_header_decode_date(value->c_str());
    if (date == nullptr) return std::nullopt;
    const std::int64_t seconds = g_date_time_to_unix(date);
    g_date_time_unref(date);
    return seconds;
}

}  // namespace tw::content
