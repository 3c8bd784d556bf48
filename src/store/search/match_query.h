#pragma once
// Turning the text typed into the search box into a full-text query: words
// become prefix phrases, text in double quotes an exact phrase, and a word
// may be limited to one field ("from:", "subject:", "file:" ...). Every term
// is a quoted string, so no typed text can make the query invalid.
#include <string>
#include <string_view>

namespace tw::store::search {

// The query text, terms joined by one space (all must match); empty when the
// text holds no word. Never fails.
std::string build_match_query(std::string_view typed);

}  // namespace tw::store::search
