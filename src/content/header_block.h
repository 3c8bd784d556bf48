#pragma once
// The end of a message's header block. A message may lack the blank line
// that should end its headers; the MIME parser then swallows the lines after
// them, so the body is found here and the line put back in before parsing.
#include <optional>
#include <string>
#include <string_view>

namespace tw::content {

// Where the body of `raw` starts when no blank line ends its header block:
// the first line, after at least one header field, that is neither a field
// nor the continuation of one. Nothing when a blank line ends the block, the
// block runs to the end, or `raw` does not start with a header field (an
// mbox "From " line before the first field is passed over).
std::optional<std::size_t> unseparated_body_start(std::string_view raw);

// `raw` with the missing blank line put in at `body_start`, written with the
// line ending of the line before it.
std::string with_header_block_ended(std::string_view raw, std::size_t body_start);

}  // namespace tw::content
