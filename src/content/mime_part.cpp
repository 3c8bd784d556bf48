#include "content/mime_part.h"

#include <cerrno>

#include "base/ascii_text.h"
#include "base/utf8.h"
#include "base/white_space.h"
#include "content/gobject_ptr.h"
#include "content/mime_message.h"
#include "content/names/attachment_names.h"
#include "content/text_util.h"

namespace tw::content {
namespace {

std::string stream_bytes(GMimeStream* stream) {
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
    if (bytes == nullptr || bytes->len == 0) return {};
    return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

std::string decoded_leaf_bytes(GMimePart* part) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (content == nullptr) return {};
    GObjectPtr<GMimeStream> out(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(content, out.get());
    return stream_bytes(out.get());
}

std::string message_bytes(GMimeMessagePart* part) {
    GMimeMessage* message = g_mime_message_part_get_message(part);
    if (message == nullptr) return {};
    GObjectPtr<GMimeStream> out(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(GMIME_OBJECT(message), nullptr, out.get());
    return stream_bytes(out.get());
}

bool is_utf8_label(std::string_view label) {
    return label == "utf-8" || label == "utf8" || label == "us-ascii" || label == "ascii";
}

// Labels that mean Windows-1252 in practice: mail marked Latin-1 routinely
// carries 0x80-0x9F punctuation that only Windows-1252 defines.
bool is_latin1_label(std::string_view label) {
    return label == "iso-8859-1" || label == "iso8859-1" || label == "latin1" || label == "l1" ||
           label == "iso_8859-1" || label == "cp819";
}

// Converts with iconv, turning each byte it cannot convert into U+FFFD.
std::optional<std::string> convert_with_iconv(std::string_view bytes, const char* from) {
    GIConv cd = g_iconv_open("UTF-8", from);
    if (cd == reinterpret_cast<GIConv>(-1)) return std::nullopt;
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    char buffer[4096];
    gchar* in = const_cast<gchar*>(bytes.data());
    gsize in_left = bytes.size();
    while (in_left > 0) {
        gchar* outp = buffer;
        gsize out_left = sizeof buffer;
        const gsize rc = g_iconv(cd, &in, &in_left, &outp, &out_left);
        out.append(buffer, sizeof buffer - out_left);
        if (rc == static_cast<gsize>(-1) && errno != E2BIG) {
            utf8::append(out, U'\uFFFD');
            ++in;
            --in_left;
            g_iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    g_iconv_close(cd);
    return utf8::make_valid(out);
}

std::string windows_1252(std::string_view bytes) {
    auto converted = convert_with_iconv(bytes, "WINDOWS-1252");
    return converted ? *converted : utf8::make_valid(bytes);
}

}  // namespace

std::optional<std::string> last_raw_header(GMimeObject* part, std::string_view name) {
    GMimeHeaderList* headers = g_mime_object_get_header_list(part);
    if (headers == nullptr) return std::nullopt;
    const std::string wanted(name);
    for (int i = g_mime_header_list_get_count(headers) - 1; i >= 0; --i) {
        GMimeHeader* header = g_mime_header_list_get_header_at(headers, i);
        const char* header_name = header != nullptr ? g_mime_header_get_name(header) : nullptr;
        if (header_name == nullptr || g_ascii_strcasecmp(header_name, wanted.c_str()) != 0) continue;
        const char* raw = g_mime_header_get_raw_value(header);
        return std::string(raw != nullptr ? raw : "");
    }
    return std::nullopt;
}

std::optional<std::string> last_unfolded_header(GMimeObject* part, std::string_view name) {
    const auto raw = last_raw_header(part, name);
    if (!raw) return std::nullopt;
    GCharPtr unfolded(g_mime_utils_header_unfold(raw->c_str()));
    return std::string(unfolded ? unfolded.get() : "");
}

std::optional<std::string> part_content_id(GMimeObject* part) {
    const auto unfolded = last_unfolded_header(part, "Content-ID");
    if (!unfolded) return std::nullopt;
    return utf8::make_valid(without_angle_brackets(trim(*unfolded)));
}

std::string part_mime_type(GMimeObject* part) {
    const auto unfolded = last_unfolded_header(part, "Content-Type");
    if (!unfolded) return "application/octet-stream";
    std::string_view value(*unfolded);
    value = trim(value.substr(0, std::min(value.find(';'), value.size())));
    std::string type(value);
    const std::size_t slash = type.find('/');
    if (slash != std::string::npos && slash + 1 == type.size()) type.pop_back();
    if (type.empty()) return "application/octet-stream";
    GCharPtr lower(g_utf8_strdown(utf8::make_valid(type).c_str(), -1));
    return lower ? std::string(lower.get()) : type;
}

void read_subtype_less_text_as_plain(GMimeObject* part) {
    if (!GMIME_IS_PART(part)) return;
    const auto value = last_unfolded_header(part, "Content-Type");
    if (!value) return;
    const std::string_view written(*value);
    const std::size_t semicolon = written.find(';');
    std::string_view type = trim(written.substr(0, semicolon));
    if (type.ends_with('/')) type.remove_suffix(1);
    if (ascii_lowercase(type) != "text") return;
    std::string repaired = "text/plain";
    if (semicolon != std::string_view::npos) repaired.append(written.substr(semicolon));
    GObjectPtr<GMimeContentType> content_type(g_mime_content_type_parse(parser_options(), repaired.c_str()));
    if (content_type) g_mime_object_set_content_type(part, content_type.get());
}

std::optional<std::string> attachment_file_name(GMimeObject* part) {
    if (GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(part)) {
        if (const char* name = g_mime_content_disposition_get_parameter(disposition, "filename")) {
            return utf8::make_valid(name);
        }
    }
    if (GMimeContentType* type = g_mime_object_get_content_type(part)) {
        if (const char* name = g_mime_content_type_get_parameter(type, "name")) return utf8::make_valid(name);
    }
    return std::nullopt;
}

bool is_html_part(GMimeObject* part) {
    GMimeContentType* ct = g_mime_object_get_content_type(part);
    return GMIME_IS_PART(part) && ct != nullptr && g_mime_content_type_is_type(ct, "text", "html");
}

std::optional<std::string> part_text(GMimeObject* part) {
    GMimeContentType* ct = g_mime_object_get_content_type(part);
    if (!GMIME_IS_PART(part) || ct == nullptr || !g_mime_content_type_is_type(ct, "text", "*")) {
        return std::nullopt;
    }
    return to_utf8(decoded_leaf_bytes(GMIME_PART(part)), g_mime_content_type_get_parameter(ct, "charset"));
}

std::string part_decoded_content(GMimeObject* part) {
    if (GMIME_IS_MESSAGE_PART(part)) return message_bytes(GMIME_MESSAGE_PART(part));
    if (!GMIME_IS_PART(part)) return {};
    if (auto text = part_text(part)) return *text;
    return decoded_leaf_bytes(GMIME_PART(part));
}

std::string to_utf8(std::string_view bytes, const char* charset) {
    const std::string label = ascii_lowercase(trim(charset != nullptr ? charset : ""));
    if (label.empty() || is_utf8_label(label)) {
        if (utf8::is_valid(bytes)) return std::string(bytes);
        return label.empty() || label.find("ascii") != std::string::npos ? windows_1252(bytes)
                                                                          : utf8::make_valid(bytes);
    }
    if (is_latin1_label(label)) return windows_1252(bytes);
    const char* iconv_name = g_mime_charset_iconv_name(label.c_str());
    if (auto converted = convert_with_iconv(bytes, iconv_name != nullptr ? iconv_name : label.c_str())) {
        return *converted;
    }
    // An unknown charset: take the text as UTF-8 when it is, else as the
    // most common legacy encoding.
    if (utf8::is_valid(bytes)) return std::string(bytes);
    return windows_1252(bytes);
}

}  // namespace tw::content
