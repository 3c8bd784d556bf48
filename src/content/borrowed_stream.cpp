#include "content/borrowed_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tw::content {
namespace {

struct BorrowedStream {
    GMimeStream parent;
    const char* data;
    gint64 size;
};

struct BorrowedStreamClass {
    GMimeStreamClass parent_class;
};

BorrowedStream* as_borrowed(GMimeStream* stream) { return reinterpret_cast<BorrowedStream*>(stream); }

gint64 end_of(GMimeStream* stream) {
    return stream->bound_end == -1 ? as_borrowed(stream)->size : std::min(stream->bound_end, as_borrowed(stream)->size);
}

ssize_t read_bytes(GMimeStream* stream, char* buffer, size_t length) {
    const gint64 left = end_of(stream) - stream->position;
    if (left <= 0) return 0;
    const auto count = static_cast<gint64>(std::min<std::uint64_t>(length, static_cast<std::uint64_t>(left)));
    std::memcpy(buffer, as_borrowed(stream)->data + stream->position, static_cast<size_t>(count));
    stream->position += count;
    return static_cast<ssize_t>(count);
}

ssize_t refuse_write(GMimeStream*, const char*, size_t) {
    errno = EBADF;
    return -1;
}

int nothing_to_do(GMimeStream*) { return 0; }

gboolean at_end(GMimeStream* stream) { return stream->position >= end_of(stream); }

int rewind(GMimeStream* stream) {
    stream->position = stream->bound_start;
    return 0;
}

// Positions are offsets into the whole of the bytes, a substream's too, as
// the parser expects of every stream.
gint64 seek_to(GMimeStream* stream, gint64 offset, GMimeSeekWhence whence) {
    gint64 target = offset;
    if (whence == GMIME_STREAM_SEEK_CUR) target += stream->position;
    if (whence == GMIME_STREAM_SEEK_END) target += end_of(stream);
    // Like a memory stream, an unbounded one may be placed past its end,
    // where reading finds nothing.
    const bool past_end = stream->bound_end != -1 && target > end_of(stream);
    if (target < stream->bound_start || past_end) {
        errno = EINVAL;
        return -1;
    }
    stream->position = target;
    return target;
}

gint64 position_of(GMimeStream* stream) { return stream->position; }

gint64 length_of(GMimeStream* stream) { return end_of(stream) - stream->bound_start; }

GType borrowed_stream_type();

GMimeStream* new_stream(const char* data, gint64 size, gint64 start, gint64 end) {
    auto* stream = static_cast<BorrowedStream*>(g_object_new(borrowed_stream_type(), nullptr));
    stream->data = data;
    stream->size = size;
    g_mime_stream_construct(&stream->parent, start, end);
    return &stream->parent;
}

GMimeStream* part_of(GMimeStream* stream, gint64 start, gint64 end) {
    return new_stream(as_borrowed(stream)->data, as_borrowed(stream)->size, start, end);
}

void init_class(gpointer klass, gpointer) {
    auto* stream_class = static_cast<GMimeStreamClass*>(klass);
    stream_class->read = read_bytes;
    stream_class->write = refuse_write;
    stream_class->flush = nothing_to_do;
    stream_class->close = nothing_to_do;
    stream_class->eos = at_end;
    stream_class->reset = rewind;
    stream_class->seek = seek_to;
    stream_class->tell = position_of;
    stream_class->length = length_of;
    stream_class->substream = part_of;
}

GType borrowed_stream_type() {
    static const GType type = [] {
        GTypeInfo info{};
        info.class_size = sizeof(BorrowedStreamClass);
        info.class_init = init_class;
        info.instance_size = sizeof(BorrowedStream);
        return g_type_register_static(GMIME_TYPE_STREAM, "TwBorrowedStream", &info, GTypeFlags{});
    }();
    return type;
}

}  // namespace

GObjectPtr<GMimeStream> borrowed_stream(std::string_view bytes) {
    const auto size = static_cast<gint64>(bytes.size());
    return GObjectPtr<GMimeStream>(new_stream(bytes.data(), size, 0, -1));
}

std::optional<std::string_view> borrowed_bytes(GMimeStream* stream) {
    if (stream == nullptr || !G_TYPE_CHECK_INSTANCE_TYPE(stream, borrowed_stream_type())) return std::nullopt;
    const gint64 start = std::max<gint64>(stream->bound_start, 0);
    const gint64 end = std::max(end_of(stream), start);
    return std::string_view(as_borrowed(stream)->data + start, static_cast<std::size_t>(end - start));
}

}  // namespace tw::content
