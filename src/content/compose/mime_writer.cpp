// Lays an outgoing message out with GMime. Headers are added in the order
// they must appear; GMime keeps that order when the message is created
// without its own header template.
#include <gmime/gmime.h>

#include "base/error.h"
#include "base/utf8.h"
#include "base/white_space.h"
#include "content/compose/message_parts.h"
#include "content/gobject_ptr.h"
#include "content/mime_message.h"
#include "content/text_util.h"

namespace tw::content {
namespace {

struct FormatOptionsFree {
    void operator()(GMimeFormatOptions* options) const noexcept { g_mime_format_options_free(options); }
};
struct DateTimeUnref {
    void operator()(GDateTime* date) const noexcept { g_date_time_unref(date); }
};

void add_mailbox(InternetAddressList* list, const std::string& name, const std::string& addr) {
    GObjectPtr<InternetAddress> mailbox(
        internet_address_mailbox_new(name.empty() ? nullptr : name.c_str(), addr.c_str()));
    internet_address_list_add(list, mailbox.get());
}

void add_addresses(GMimeMessage* message, GMimeAddressType type, const std::vector<Address>& list) {
    InternetAddressList* header = g_mime_message_get_addresses(message, type);
    for (const Address& a : list) add_mailbox(header, utf8::make_valid(a.name), utf8::make_valid(a.addr));
}

void set_content(GMimePart* part, std::string_view bytes) {
    GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
    GObjectPtr<GMimeDataWrapper> wrapper(
        g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part, wrapper.get());
}

// A text part in UTF-8, in the transfer encoding GMime finds best for 7-bit
// transport (long lines and 8-bit text are never sent raw).
GObjectPtr<GMimeObject> text_part(const char* subtype, std::string_view text) {
    GObjectPtr<GMimePart> part(g_mime_part_new_with_type("text", subtype));
    g_mime_object_set_content_type_parameter(GMIME_OBJECT(part.get()), "charset", "utf-8");
    set_content(part.get(), utf8::make_valid(text));
    g_mime_part_set_content_encoding(
        part.get(), g_mime_part_get_best_content_encoding(part.get(), GMIME_ENCODING_CONSTRAINT_7BIT));
    return GObjectPtr<GMimeObject>(GMIME_OBJECT(part.release()));
}

GObjectPtr<GMimePart> binary_part(const std::string& mime, std::string_view bytes) {
    const auto slash = mime.find('/');
    const std::string type = slash == std::string::npos ? "application" : mime.substr(0, slash);
    const std::string subtype = slash == std::string::npos ? "octet-stream" : mime.substr(slash + 1);
    GObjectPtr<GMimePart> part(g_mime_part_new_with_type(type.c_str(), subtype.c_str()));
    set_content(part.get(), bytes);
    g_mime_part_set_content_encoding(part.get(), GMIME_CONTENT_ENCODING_BASE64);
    return part;
}

GObjectPtr<GMimeObject> picture_part(const InlinePicture& picture) {
    GObjectPtr<GMimePart> part = binary_part(picture.mime, picture.data);
    g_mime_object_set_disposition(GMIME_OBJECT(part.get()), "inline");
    g_mime_part_set_content_id(part.get(), picture.content_id.c_str());
    return GObjectPtr<GMimeObject>(GMIME_OBJECT(part.release()));
}

GObjectPtr<GMimeObject> attachment_part(const AttachmentPart& attachment) {
    GObjectPtr<GMimePart> part = binary_part(attachment.mime, attachment.data);
    g_mime_object_set_disposition(GMIME_OBJECT(part.get()), "attachment");
    g_mime_part_set_filename(part.get(), utf8::make_valid(attachment.file_name).c_str());
    return GObjectPtr<GMimeObject>(GMIME_OBJECT(part.release()));
}

void add_part(GMimeMultipart* multipart, GObjectPtr<GMimeObject> part) {
    g_mime_multipart_add(multipart, part.get());
}

GObjectPtr<GMimeObject> body(const MessageParts& parts) {
    GObjectPtr<GMimeMultipart> alternative(g_mime_multipart_new_with_subtype("alternative"));
    add_part(alternative.get(), text_part("plain", parts.text_body));
    add_part(alternative.get(), text_part("html", parts.html_body));
    if (parts.pictures.empty() && parts.attachments.empty())
        return GObjectPtr<GMimeObject>(GMIME_OBJECT(alternative.release()));
    GObjectPtr<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
    add_part(mixed.get(), GObjectPtr<GMimeObject>(GMIME_OBJECT(alternative.release())));
    for (const InlinePicture& picture : parts.pictures) add_part(mixed.get(), picture_part(picture));
    for (const AttachmentPart& attachment : parts.attachments) add_part(mixed.get(), attachment_part(attachment));
    return GObjectPtr<GMimeObject>(GMIME_OBJECT(mixed.release()));
}

std::optional<std::string> present(const std::optional<std::string>& value) {
    if (!value || trim(*value).empty()) return std::nullopt;
    return value;
}

std::string bracketed_references(std::string_view text) {
    std::string out;
    for (std::string_view piece : split_words(text)) {
        if (!out.empty()) out += ' ';
        out += bracket_message_id(piece);
    }
    return out;
}

void add_headers(GMimeMessage* message, const MessageParts& parts, bool include_bcc) {
    GMimeObject* object = GMIME_OBJECT(message);
    add_mailbox(g_mime_message_get_from(message), utf8::make_valid(parts.sender_name.value_or("")),
                utf8::make_valid(parts.account->email));
    g_mime_message_set_subject(message, utf8::make_valid(parts.draft->subject).c_str(), "utf-8");
    g_mime_message_set_message_id(message, parts.message_id.c_str());
    std::unique_ptr<GDateTime, DateTimeUnref> date(g_date_time_new_from_unix_utc(parts.date));
    if (date) g_mime_message_set_date(message, date.get());
    g_mime_object_append_header(object, "X-Mailer", "Tanglewick", nullptr);
    add_addresses(message, GMIME_ADDRESS_TYPE_TO, parts.to);
    add_addresses(message, GMIME_ADDRESS_TYPE_CC, parts.cc);
    if (include_bcc) add_addresses(message, GMIME_ADDRESS_TYPE_BCC, parts.bcc);
    if (auto in_reply_to = present(parts.draft->in_reply_to))
        g_mime_object_append_header(object, "In-Reply-To", bracket_message_id(*in_reply_to).c_str(), nullptr);
    if (auto references = present(parts.draft->references))
        g_mime_object_append_header(object, "References", bracketed_references(*references).c_str(), nullptr);
}

std::string write_with_crlf(GMimeObject* object) {
    std::unique_ptr<GMimeFormatOptions, FormatOptionsFree> options(g_mime_format_options_new());
    g_mime_format_options_set_newline_format(options.get(), GMIME_NEWLINE_FORMAT_DOS);
    GObjectPtr<GMimeStream> out(g_mime_stream_mem_new());
    if (g_mime_object_write_to_stream(object, options.get(), out.get()) < 0)
        throw Error("The message could not be written");
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
    return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

}  // namespace

std::string bracket_message_id(std::string_view text) {
    const std::string clean = without_controls(text);
    return "<" + std::string(without_angle_brackets(trim(clean))) + ">";
}

std::string write_message_headers(const MessageParts& parts, bool include_bcc) {
    parser_options();  // GMime is initialised once per process there
    GObjectPtr<GMimeMessage> message(g_mime_message_new(FALSE));
    add_headers(message.get(), parts, include_bcc);
    GObjectPtr<GMimeObject> content = body(parts);
    g_mime_message_set_mime_part(message.get(), content.get());
    return write_with_crlf(GMIME_OBJECT(message.get()));
}

}  // namespace tw::content
