#include "content/compose/build_message.h"

#include <ctime>

#include "base/base64.h"
#include "base/error.h"
#include "base/random.h"
#include "base/utf8.h"
#include "base/white_space.h"
#include "content/addresses.h"
#include "content/html/display_html.h"
#include "content/html/plain_text.h"
#include "content/html/regex.h"
#include "content/names/attachment_names.h"
#include "content/text_util.h"

namespace tw::content {
namespace {

constexpr std::string_view content_id_domain = "tanglewick";
constexpr std::size_t token_chars_in_content_id = 12;

const Regex& data_image_regex() {
    static const Regex pattern(R"re(src="data:(image/[A-Za-z0-9.+-]+);base64,([^"]+)")re");
    return pattern;
}

struct DataImage {
    std::string_view mime;
    std::string_view base64;
};

// The two groups of a match of the pattern above: the type runs up to
// ";base64," (it cannot hold ';'), the Base64 text up to the closing quote.
DataImage split_match(std::string_view match) {
    constexpr std::string_view head = "src=\"data:";
    constexpr std::string_view marker = ";base64,";
    const std::size_t type_end = match.find(marker);
    return {match.substr(head.size(), type_end - head.size()),
            match.substr(type_end + marker.size(), match.size() - type_end - marker.size() - 1)};
}

std::optional<std::string> decode_base64(std::string_view text) {
    std::string compact;
    for (char32_t c : utf8::decode(text)) {
        if (!utf8::is_white_space(c)) utf8::append(compact, c);
    }
    auto bytes = base64_decode(compact);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

std::vector<std::string> address_parts(const std::vector<Address>& list) {
    std::vector<std::string> out;
    for (const Address& a : list) out.push_back(a.addr);
    return out;
}

std::vector<AttachmentPart> read_attachments(const records::DraftInput& draft,
                                             const AttachmentReader& read_attachment) {
    std::vector<AttachmentPart> parts;
    for (const records::AttachIn& attachment : draft.attachments) {
        try {
            parts.push_back({read_attachment(attachment.path), content_type_for_name(attachment.name),
                             attachment.name});
        } catch (const Error& error) {
            throw Error("Could not read the attachment " + attachment.name, error.what());
        }
    }
    return parts;
}

std::string mail_domain(const std::string& email) {
    const std::size_t at = email.rfind('@');
    return at == std::string::npos ? email : email.substr(at + 1);
}

std::optional<std::string> sender_name(const records::Account& account) {
    if (trim(account.display_name).empty()) return std::nullopt;
    return account.display_name;
}

}  // namespace

std::string inline_data_images(std::string_view html, std::string_view token12,
                               std::vector<InlinePicture>& pictures) {
    std::string out;
    std::size_t copied = 0;
    data_image_regex().for_each_match(html, [&](RegexMatch m) {
        const std::string_view match = html.substr(m.start, m.end - m.start);
        out.append(html.substr(copied, m.start - copied));
        copied = m.end;
        const DataImage image = split_match(match);
        auto bytes = decode_base64(image.base64);
        if (!bytes) {
            out.append(match);
            return;
        }
        const std::string content_id = "img" + std::to_string(pictures.size() + 1) + "." +
                                       std::string(token12) + "@" + std::string(content_id_domain);
        pictures.push_back({std::move(*bytes), std::string(image.mime), content_id});
        out += "src=\"cid:" + content_id + "\"";
    });
    out.append(html.substr(copied));
    return out;
}

BuiltMessage build_message(const records::Account& account, const records::DraftInput& draft,
                           const AttachmentReader& read_attachment) {
    MessageParts parts;
    parts.account = &account;
    parts.draft = &draft;
    parts.to = parse_address_input(draft.to);
    parts.cc = parse_address_input(draft.cc);
    parts.bcc = parse_address_input(draft.bcc);
    const std::string token = new_uuid_hex();
    // The pattern engine reads UTF-8; the page's text should be, but is checked.
    const std::string html = inline_data_images(restore_remote_sources(utf8::make_valid(draft.html)),
                                                std::string_view(token).substr(0, token_chars_in_content_id),
                                                parts.pictures);
    parts.text_body = html_to_plain_text(html);
    parts.html_body = "<html><body>" + html + "</body></html>";
    parts.attachments = read_attachments(draft, read_attachment);
    parts.message_id = new_uuid_hex() + "@" + mail_domain(account.email);
    parts.date = static_cast<std::int64_t>(std::time(nullptr));
    parts.sender_name = sender_name(account);

    BuiltMessage built;
    built.raw = write_message_headers(parts, true);
    built.from = account.email;
    for (const auto* list : {&parts.to, &parts.cc, &parts.bcc}) {
        for (std::string& addr : address_parts(*list)) built.recipients.push_back(std::move(addr));
    }
    if (!parts.bcc.empty()) built.raw_without_bcc = write_message_headers(parts, false);
    return built;
}

}  // namespace tw::content
