#pragma once
// The stored summary of a raw message. Never fails: bytes that do not parse
// give the "(unreadable message)" form.
#include <cstdint>
#include <string>
#include <string_view>

#include "records/parsed_message.h"

namespace tw::content {

using ParsedMessage = records::ParsedMessage;

// Summary fields of `raw`; `fallback_date` (Unix seconds) stands in for a
// missing, unreadable or non-positive Date.
ParsedMessage parse_message_fields(std::string_view raw, std::int64_t fallback_date);

// Up to 200 characters from the first unquoted, non-empty lines of `body`,
// white space collapsed.
std::string make_preview(std::string_view body);

}  // namespace tw::content
