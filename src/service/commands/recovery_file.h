#pragma once
// The recovery key as a text file the user keeps somewhere safe.
#include <ctime>
#include <string>
#include <string_view>

namespace tw::commands {

// The file's text, with CR LF line ends: the heading, the key indented by
// four spaces, "Made <day> <Month> <year> for the mail on <computer>.", and
// what the key is for. The date is always written in English.
std::string recovery_file_text(std::string_view key, const std::tm& date, std::string_view computer);

// This computer's host name, or "this computer" when it has none.
std::string computer_name();

// Today's local date.
std::tm local_date();

}  // namespace tw::commands
