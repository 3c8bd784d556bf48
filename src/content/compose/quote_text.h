#pragma once
// The small texts of replies and forwards: subjects without their old
// prefixes, the date line of a quote, the forward banner and escaping for
// the header lines written into the quoted HTML. Never fails.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "content/html/escape.h"

namespace tw::content {

// `subject` trimmed, with every leading prefix of `prefixes` (lower-case,
// such as "re:") removed, whatever its letter case, together with the white
// space after it; a prefix not in the list stops the removal.
std::string strip_subject_prefixes(std::string_view subject, const std::vector<std::string_view>& prefixes);

// "Sun, 3 Mar 2024 at 09:05" in the computer's local time zone, with
// English day and month names whatever the locale; the empty text when the
// time cannot be represented.
std::string quote_date(std::int64_t unix_seconds);

// The blank lines and banner that open a forwarded message's block.
std::string forward_intro();


}  // namespace tw::content
