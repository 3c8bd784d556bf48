#include "content/mime_message.h"

#include <mutex>
#include <string>

#include "base/ascii_text.h"
#include "content/borrowed_stream.h"
#include "content/header_block.h"
#include "content/mime_part.h"

namespace tw::content {
namespace {

// Deeper nesting than this is never legitimate mail; parts below it are
// simply not sorted into any list.
constexpr int kMaxStructureDepth = 64;

void init_gmime_once() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

bool is_type(GMimeObject* part, const char* type, const char* subtype) {
    GMimeContentType* ct = g_mime_object_get_content_type(part);
    return ct != nullptr && g_mime_content_type_is_type(ct, type, subtype);
}

std::string multipart_subtype(GMimeObject* part) {
    GMimeContentType* ct = g_mime_object_get_content_type(part);
    const char* sub = ct != nullptr ? g_mime_content_type_get_media_subtype(ct) : nullptr;
    return sub != nullptr ? ascii_lowercase(sub) : std::string();
}

std::vector<GMimeObject*> children_of(GMimeObject* part) {
    std::vector<GMimeObject*> children;
    if (!GMIME_IS_MULTIPART(part)) return children;
    GMimeMultipart* multipart = GMIME_MULTIPART(part);
    const int count = g_mime_multipart_get_count(multipart);
    for (int i = 0; i < count; ++i) {
        if (GMimeObject* child = g_mime_multipart_get_part(multipart, i)) children.push_back(child);
    }
    return children;
}

bool is_attachment_disposition(GMimeObject* part) {
    GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(part);
    const char* value = disposition != nullptr ? g_mime_content_disposition_get_disposition(disposition) : nullptr;
    return value != nullptr && g_ascii_strcasecmp(value, "attachment") == 0;
}

// Sorts one level of parts into the three lists. A plain-text or HTML part
// is a body unless it is marked as an attachment, or is a named part after
// the first, or a later part of a multipart/related (those are resources of
// the first). Inside multipart/alternative each body goes to its own list;
// elsewhere a body goes to both lists, unless an enclosing alternative has
// already chosen one of them. Everything else is an attachment.
class StructureSorter {
public:
    StructureSorter(std::vector<GMimeObject*>& text, std::vector<GMimeObject*>& html,
                    std::vector<GMimeObject*>& attachments)
        : attachments_(attachments), text_root_(&text), html_root_(&html) {}

    void sort_message(GMimeObject* root) {
        if (root == nullptr) return;
        sort({root}, "mixed", false, text_root_, html_root_, 0);
    }

private:
    void sort(const std::vector<GMimeObject*>& parts, const std::string& multipart_type,
              bool in_alternative, std::vector<GMimeObject*>* text, std::vector<GMimeObject*>* html,
              int depth) {
        if (depth > kMaxStructureDepth) return;
        const std::size_t text_before = text != nullptr ? text->size() : 0;
        const std::size_t html_before = html != nullptr ? html->size() : 0;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            GMimeObject* part = parts[i];
            if (GMIME_IS_MULTIPART(part)) {
                const std::string sub = multipart_subtype(part);
                sort(children_of(part), sub, in_alternative || sub == "alternative", text, html, depth + 1);
                continue;
            }
            read_subtype_less_text_as_plain(part);
            if (is_inline_body(part, i, multipart_type)) {
                add_body(part, multipart_type, in_alternative, text, html);
            } else {
                attachments_.push_back(part);
            }
        }
        if (multipart_type == "alternative" && text != nullptr && html != nullptr) {
            balance(*text, text_before, *html, html_before);
        }
    }

    static bool is_inline_body(GMimeObject* part, std::size_t position, const std::string& multipart_type) {
        if (GMIME_IS_MESSAGE_PART(part) || is_attachment_disposition(part)) return false;
        if (!is_type(part, "text", "plain") && !is_type(part, "text", "html")) return false;
        if (position == 0) return true;
        return multipart_type != "related" && !attachment_file_name(part).has_value();
    }

    static void add_body(GMimeObject* part, const std::string& multipart_type, bool in_alternative,
                         std::vector<GMimeObject*>* text, std::vector<GMimeObject*>* html) {
        const bool is_html = is_type(part, "text", "html");
        if (multipart_type == "alternative") {
            std::vector<GMimeObject*>* list = is_html ? html : text;
            if (list != nullptr) list->push_back(part);
            return;
        }
        if (in_alternative) {
            if (is_html) text = nullptr;
            else html = nullptr;
        }
        if (text != nullptr) text->push_back(part);
        if (html != nullptr) html->push_back(part);
    }

    // An alternative that offered only one kind serves it for both lists.
    static void balance(std::vector<GMimeObject*>& text, std::size_t text_before,
                        std::vector<GMimeObject*>& html, std::size_t html_before) {
        const bool text_grew = text.size() != text_before;
        const bool html_grew = html.size() != html_before;
        if (!text_grew && html_grew) {
            text.insert(text.end(), html.begin() + static_cast<std::ptrdiff_t>(html_before), html.end());
        } else if (!html_grew && text_grew) {
            html.insert(html.end(), text.begin() + static_cast<std::ptrdiff_t>(text_before), text.end());
        }
    }

    std::vector<GMimeObject*>& attachments_;
    std::vector<GMimeObject*>* text_root_;
    std::vector<GMimeObject*>* html_root_;
};

}  // namespace

GMimeParserOptions* parser_options() {
    static GMimeParserOptions* options = [] {
        init_gmime_once();
        GMimeParserOptions* o = g_mime_parser_options_new();
        g_mime_parser_options_set_rfc2047_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_parameter_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_address_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
        const char* fallback[] = {"UTF-8", "windows-1252", nullptr};
        g_mime_parser_options_set_fallback_charsets(o, fallback);
        return o;
    }();
    return options;
}

MimeMessage::MimeMessage(GObjectPtr<GMimeMessage> message) : message_(std::move(message)) {
    StructureSorter sorter(text_bodies_, html_bodies_, attachments_);
    sorter.sort_message(g_mime_message_get_mime_part(message_.get()));
}

namespace {

// The options are taken by the caller before it makes the stream, since
// taking them is what sets the library up.
std::optional<MimeMessage> parse_stream(GMimeParserOptions* options, GMimeStream* stream) {
    GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    GObjectPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), options));
    if (!message) return std::nullopt;
    return MimeMessage(std::move(message));
}

std::optional<MimeMessage> parse_bytes(std::string_view raw) {
    GMimeParserOptions* options = parser_options();
    GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(raw.data(), raw.size()));
    return parse_stream(options, stream.get());
}

}  // namespace

std::optional<MimeMessage> parse_message(std::string_view raw) {
    if (const auto body_start = unseparated_body_start(raw)) {
        return parse_bytes(with_header_block_ended(raw, *body_start));
    }
    return parse_bytes(raw);
}

std::optional<MimeMessage> parse_message_borrowing(std::string_view raw) {
    // The mended copy would die before the message that reads from it.
    if (const auto body_start = unseparated_body_start(raw)) {
        return parse_bytes(with_header_block_ended(raw, *body_start));
    }
    GMimeParserOptions* options = parser_options();
    const GObjectPtr<GMimeStream> stream = borrowed_stream(raw);
    return parse_stream(options, stream.get());
}

}  // namespace tw::content
