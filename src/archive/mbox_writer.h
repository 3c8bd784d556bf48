#pragma once
// One message as an mbox block in the mboxrd form: a "From " separator line,
// the status lines that carry read and flagged, the message with LF line
// ends and every line that begins with ">"s and "From " given one more ">",
// then two empty lines.
#include <cstdint>
#include <string>
#include <string_view>

namespace tw::archive {

// "From {sender} {date}": the address without white space or control
// characters (MAILER-DAEMON when nothing is left), the date in UTC as
// "%a %b %e %H:%M:%S %Y" (a date that cannot be shown gives 1970).
std::string mbox_separator_line(std::string_view sender, std::int64_t date);

// True for a line that mboxrd quotes: ">"s (perhaps none), then "From ".
bool is_mbox_from_line(std::string_view line);

// The whole block, ending with the last line of the message and two more
// line feeds; trailing empty lines of the message are cut.
std::string write_mbox_message(std::string_view sender, std::int64_t date, std::string_view raw, bool seen,
                               bool flagged);

}  // namespace tw::archive
