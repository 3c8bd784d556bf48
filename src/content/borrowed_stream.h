#pragma once
// A read-only GMime stream over bytes it does not own. Parsing a message
// from a memory stream copies the whole message first; during a download
// that copy of every large message is the biggest block of memory in use.
// Parts parsed from this stream read their content from the same bytes, so
// the bytes must outlive the stream, every substream and every object
// parsed from it.
#include <gmime/gmime.h>

#include <optional>
#include <string_view>

#include "content/gobject_ptr.h"

namespace tw::content {

GObjectPtr<GMimeStream> borrowed_stream(std::string_view bytes);

// The bytes that `stream` reads, when it is a stream made by borrowed_stream
// or a substream of one (a part's content parsed from it): a view into the
// borrowed bytes. Nothing for any other stream.
std::optional<std::string_view> borrowed_bytes(GMimeStream* stream);

}  // namespace tw::content
