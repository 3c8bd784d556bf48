#pragma once
// Turning the text typed into the search box into a full-text query: words
// become prefix phrases, text in double quotes an exact phrase, and a word
// may be limited to one field ("from:", "subject:", "file:" ...). Every term
// is a quoted string, so no typed text can make the query invalid.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::store::search {

// One term of the query: a phrase, whole or as a word prefix, in one column
// or in all of them.
struct MatchTerm {
    std::optional<std::string_view> column;  // a column name of the index
    std::string value;                       // never empty, without double quotes
    bool prefix = false;                     // its last word may go on
};

// The terms of the typed text, in order; none when it holds no word.
std::vector<MatchTerm> match_terms(std::string_view typed);

// The query text of one term: the value in double quotes, an asterisk for
// a prefix, after "{column} : " when limited to a column.
std::string term_text(const MatchTerm& term);

// The query text, terms joined by one space (all must match); empty when the
// text holds no word. Never fails.
std::string build_match_query(std::string_view typed);

}  // namespace tw::store::search
