#pragma once
// The index keeps ready the words' prefixes of two, three and four
// characters, but not of one: a one-character prefix makes the index merge
// the lists of every word that starts with it, all at once, before the first
// hit comes out and without a point at which a newer search could stop it.
// Such a prefix is asked instead as the word itself or any two-character
// prefix that goes on from it, which finds exactly the same messages and
// reads them newest first, only as far as they are wanted.
#include <string>
#include <vector>

#include "store/db/connection.h"
#include "store/search/match_query.h"

namespace tw::store::search {

// A query for the index and the group of each of its phrases for the
// snippet ("0 1 1 1 2": the alternatives of one word share a group); the
// groups are empty when every phrase stands alone.
struct IndexQuery {
    std::string text;
    std::string phrase_groups;
    // A prefix's last word is longer than the prefixes the index keeps
    // ready: the index merges the lists of every word it begins, all
    // before the first hit.
    bool merges_word_lists = false;
};

// The query of `terms` for the index of `connection`, each prefix whose last
// word is one character asked as its alternatives (the word whole, then
// each two-character prefix present in the index). The other terms are as
// `term_text` writes them. The words are cut and folded as the index cuts
// them. Throws Error with the library's text.
IndexQuery index_query(db::Connection& connection, const std::vector<MatchTerm>& terms);

}  // namespace tw::store::search
