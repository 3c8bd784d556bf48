#pragma once
// Line ends of messages that come from files: mail files often end their
// lines with a bare line feed, while a message sent to an IMAP server must
// end every line with CR LF.
#include <string>

namespace tw::archive {

// The message with every line feed that no carriage return precedes turned
// into CR LF; other bytes, lone carriage returns included, stay. A message
// that needs no change is answered as it came.
std::string with_crlf_line_ends(std::string message);

}  // namespace tw::archive
