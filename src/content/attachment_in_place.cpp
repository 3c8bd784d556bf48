#include "content/attachment_in_place.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "content/attachments.h"
#include "content/borrowed_stream.h"
#include "content/mime_message.h"
#include "content/mime_part.h"

namespace tw::content {
namespace {

// Input is decoded from a copy of this many bytes at a time.
constexpr std::size_t kDecodePiece = 64 * 1024;

// Where a part's encoded content lies in `bytes`, and how it is encoded.
struct ContentSpan {
    std::size_t from = 0;
    std::size_t length = 0;
    GMimeContentEncoding encoding = GMIME_CONTENT_ENCODING_DEFAULT;
};

bool is_identity(GMimeContentEncoding encoding) {
    return encoding == GMIME_CONTENT_ENCODING_DEFAULT || encoding == GMIME_CONTENT_ENCODING_7BIT ||
           encoding == GMIME_CONTENT_ENCODING_8BIT || encoding == GMIME_CONTENT_ENCODING_BINARY;
}

// The span of a part whose decoded content is its content's bytes decoded
// and nothing else (part_decoded_content converts text and writes out
// attached messages), when that content is read from `bytes` itself.
std::optional<ContentSpan> span_in(GMimeObject* object, std::string_view bytes) {
    if (!GMIME_IS_PART(object)) return std::nullopt;
    GMimeContentType* type = g_mime_object_get_content_type(object);
    if (type != nullptr && g_mime_content_type_is_type(type, "text", "*")) return std::nullopt;
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object));
    if (content == nullptr) return std::nullopt;
    const GMimeContentEncoding encoding = g_mime_data_wrapper_get_encoding(content);
    if (encoding != GMIME_CONTENT_ENCODING_BASE64 && !is_identity(encoding)) return std::nullopt;
    const std::optional<std::string_view> source = borrowed_bytes(g_mime_data_wrapper_get_stream(content));
    if (!source || source->data() < bytes.data() || source->data() + source->size() > bytes.data() + bytes.size()) {
        return std::nullopt;
    }
    return ContentSpan{static_cast<std::size_t>(source->data() - bytes.data()), source->size(), encoding};
}

// Base64 never gives more bytes than it read, so the decoded bytes, written
// from the buffer's start, stay behind the encoded ones still to be read;
// each piece is copied out before its place may be written over.
void decode_base64_in_place(std::string& bytes, const ContentSpan& span) {
    GMimeEncoding state;
    g_mime_encoding_init_decode(&state, GMIME_CONTENT_ENCODING_BASE64);
    std::string piece(kDecodePiece, '\0');
    std::size_t out = 0;
    for (std::size_t done = 0; done < span.length;) {
        const std::size_t take = std::min(kDecodePiece, span.length - done);
        std::memcpy(piece.data(), bytes.data() + span.from + done, take);
        done += take;
        out += g_mime_encoding_step(&state, piece.data(), take, bytes.data() + out);
    }
    out += g_mime_encoding_flush(&state, piece.data(), 0, bytes.data() + out);
    bytes.resize(out);
}

void decode_in_place(std::string& bytes, const ContentSpan& span) {
    if (span.encoding == GMIME_CONTENT_ENCODING_BASE64) return decode_base64_in_place(bytes, span);
    std::memmove(bytes.data(), bytes.data() + span.from, span.length);
    bytes.resize(span.length);
}

}  // namespace

std::variant<AttachmentContent, AttachmentMiss> take_attachment(std::string bytes, std::size_t offset,
                                                                std::size_t size, std::size_t index) {
    AttachmentContent taken;
    std::optional<ContentSpan> span;
    {
        const std::string_view raw = std::string_view(bytes).substr(std::min(offset, bytes.size()), size);
        const std::optional<MimeMessage> message = parse_message_borrowing(raw);
        if (!message) return AttachmentMiss::unreadable;
        if (index >= message->attachments().size()) return AttachmentMiss::not_found;
        GMimeObject* part = message->attachments()[index];
        span = span_in(part, bytes);
        if (!span) return *attachment_at(*message, index);
        taken.name = attachment_display_name(part, index);
        taken.mime = part_mime_type(part);
    }  // the message reads from the bytes about to be written over
    decode_in_place(bytes, *span);
    taken.data = std::move(bytes);
    return taken;
}

}  // namespace tw::content
