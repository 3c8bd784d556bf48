#pragma once
// A one-line outline of a message's MIME tree and its top-level header
// names, for asserting structure without depending on boundaries.
#include <gmime/gmime.h>

#include <string>
#include <vector>

#include "content/mime_message.h"

namespace tw::test {

inline std::string part_outline(GMimeObject* part) {
    GMimeContentType* type = g_mime_object_get_content_type(part);
    std::string out = std::string(g_mime_content_type_get_media_type(type)) + "/" +
                      g_mime_content_type_get_media_subtype(type);
    if (GMIME_IS_MULTIPART(part)) {
        out += "[";
        const int count = g_mime_multipart_get_count(GMIME_MULTIPART(part));
        for (int i = 0; i < count; ++i) {
            if (i > 0) out += ",";
            out += part_outline(g_mime_multipart_get_part(GMIME_MULTIPART(part), i));
        }
        return out + "]";
    }
    std::vector<std::string> notes;
    if (const char* d = g_mime_object_get_disposition(part)) notes.push_back(d);
    if (GMIME_IS_PART(part)) {
        if (const char* name = g_mime_part_get_filename(GMIME_PART(part))) notes.push_back(name);
        if (g_mime_part_get_content_encoding(GMIME_PART(part)) == GMIME_CONTENT_ENCODING_BASE64)
            notes.push_back("base64");
    }
    if (notes.empty()) return out;
    out += "(";
    for (std::size_t i = 0; i < notes.size(); ++i) out += (i ? "," : "") + notes[i];
    return out + ")";
}

inline std::string mime_outline(const content::MimeMessage& message) {
    return part_outline(g_mime_message_get_mime_part(message.gmime()));
}

// Names of the top-level headers, in order, as written.
inline std::vector<std::string> header_names(const std::string& raw) {
    std::vector<std::string> names;
    std::size_t pos = 0;
    while (pos < raw.size()) {
        const std::size_t end = raw.find("\r\n", pos);
        if (end == std::string::npos || end == pos) break;
        const std::string line = raw.substr(pos, end - pos);
        if (line[0] != ' ' && line[0] != '\t') names.push_back(line.substr(0, line.find(':')));
        pos = end + 2;
    }
    return names;
}

// The unfolded value of the first top-level header `name` (exact case).
inline std::string header_value(const std::string& raw, const std::string& name) {
    const std::size_t head_end = raw.find("\r\n\r\n");
    const std::string head = "\r\n" + raw.substr(0, head_end);
    const std::size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "<absent>";
    std::string value;
    std::size_t pos = at + 2 + name.size() + 2;
    while (true) {
        const std::size_t end = head.find("\r\n", pos);
        value += head.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (end == std::string::npos || (head[end + 2] != ' ' && head[end + 2] != '\t')) break;
        pos = end + 2;
    }
    return value;
}

}  // namespace tw::test
