#pragma once
// What the rest of the program reads from one MIME part. Every function
// accepts any part GMime produced and never fails; missing headers give the
// absent or default values documented on each.
#include <gmime/gmime.h>

#include <optional>
#include <string>
#include <string_view>

namespace tw::content {

// The last occurrence of header `name` (case-insensitive) as written, without
// unfolding or decoding; nothing when the part lacks it.
std::optional<std::string> last_raw_header(GMimeObject* part, std::string_view name);

// That last occurrence unfolded (still undecoded); nothing when the part
// lacks the header.
std::optional<std::string> last_unfolded_header(GMimeObject* part, std::string_view name);

// The Content-ID without surrounding angle brackets; nothing without one.
std::optional<std::string> part_content_id(GMimeObject* part);

// The lower-cased "type/subtype" as written in the part's own Content-Type
// ("type" alone when no subtype is given); "application/octet-stream" when
// the part has no Content-Type header.
std::string part_mime_type(GMimeObject* part);

// Makes a leaf part whose Content-Type names the type "text" without a
// subtype ("text; charset=...") a text/plain part with the same parameters:
// a Content-Type that cannot be read means plain text (RFC 2045), while
// GMime would make it an octet stream and lose its charset. Other parts are
// left as they are.
void read_subtype_less_text_as_plain(GMimeObject* part);

// The decoded filename of Content-Disposition, else the name parameter of
// Content-Type, else nothing.
std::optional<std::string> attachment_file_name(GMimeObject* part);

// True for text/html parts.
bool is_html_part(GMimeObject* part);

// The part's text as valid UTF-8, converted from its declared charset (an
// unknown or wrong charset degrades to U+FFFD, never to an error); nothing
// for parts whose type is not text/*.
std::optional<std::string> part_text(GMimeObject* part);

// The decoded content: the UTF-8 text of a text/* part, the bytes of any
// other leaf part, the raw bytes of an attached message, empty for a
// multipart container.
std::string part_decoded_content(GMimeObject* part);

// Converts `bytes` declared as `charset` (may be null) to valid UTF-8.
std::string to_utf8(std::string_view bytes, const char* charset);

}  // namespace tw::content
