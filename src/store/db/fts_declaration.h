#pragma once
// How the index of mail cuts its words and which prefixes it keeps ready.
// The index's declaration and the search's reading of typed words must
// agree on both, so both take them from here.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace tw::store::db {

// The tokenizer and its arguments.
inline constexpr const char* kFtsTokenizer = "unicode61";
inline constexpr std::array<const char*, 2> kFtsTokenizerArguments = {"remove_diacritics", "2"};

// The prefix lengths the index keeps ready, shortest first: a search for a
// one-character prefix is asked as prefixes of the shortest length.
inline constexpr std::string_view kFtsPrefixLengths = "2 3 4";
inline constexpr std::size_t kShortestKeptPrefix = static_cast<std::size_t>(kFtsPrefixLengths.front() - '0');
inline constexpr std::size_t kLongestKeptPrefix = static_cast<std::size_t>(kFtsPrefixLengths.back() - '0');

// The statement that makes the index of mail when the store has none.
std::string fts_table_declaration();

}  // namespace tw::store::db
