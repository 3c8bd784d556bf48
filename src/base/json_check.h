#pragma once
// Whether text is one JSON value, judged without building it: for answers
// handed on whole (a page of rows from the Host to the page), where
// building and writing the value again would cost more than the rest of
// the trip.
#include <string_view>

namespace tw {

// True when `text` is exactly one JSON value with white space around it
// only: strings of valid UTF-8 without raw control characters, escapes as
// JSON has them (a \u surrogate only as a whole pair), numbers in JSON's
// form, no trailing commas. Walks the text once without recursion, so any
// depth is judged without risk to the stack.
bool is_json_value(std::string_view text);

}  // namespace tw
