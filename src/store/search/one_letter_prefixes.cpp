#include "store/search/one_letter_prefixes.h"

#include <set>
#include <string_view>

#include "base/utf8.h"
#include "store/db/fts_declaration.h"
#include "store/db/fts_tokenizer.h"
#include "store/db/query.h"

namespace tw::store::search {
namespace {

// The characters the index's tokenizer keeps in words among the ASCII ones,
// folded to lower case: a word going on from a character with one of them
// has its two-character prefix among these.
constexpr std::string_view kAsciiWordCharacters = "0123456789abcdefghijklmnopqrstuvwxyz";

// A one-character word goes on by one character to the shortest prefix the
// index keeps ready; with a longer one, each alternative would again merge
// the lists of every word going on from it.
static_assert(db::kShortestKeptPrefix == 2);

// Words are indexed whole; those of the index's word list that go on from
// `first` with a character beyond ASCII are rare, and their list is read
// only between those two bounds.
void ensure_word_list(db::Connection& connection) {
    db::execute(connection, "CREATE VIRTUAL TABLE IF NOT EXISTS temp.msg_fts_words USING fts5vocab(main, msg_fts, row)",
                {}, db::Caching::once);
}

std::set<std::string> non_ascii_seconds(db::Connection& connection, const std::string& first) {
    ensure_word_list(connection);
    const std::string above = first + "\x7f";  // below every non-ASCII lead byte
    const std::string below = first + "\xff";  // above every UTF-8 byte
    std::set<std::string> prefixes;
    const auto words = db::query_list(connection, "SELECT term FROM temp.msg_fts_words WHERE term > ?1 AND term < ?2",
                                      {above, below}, db::read_text);
    for (const std::string& word : words) {
        const std::size_t second = first.size();
        if (word.size() <= second) continue;
        char32_t ignored = 0;
        prefixes.insert(word.substr(0, second + utf8::decode_one(word, second, ignored)));
    }
    return prefixes;
}

// The alternatives of a prefix phrase whose last word is one character:
// the phrase whole, then the phrase with each two-character prefix present.
std::vector<std::string> alternatives(db::Connection& connection, const std::vector<std::string>& words) {
    std::string before;
    for (std::size_t at = 0; at + 1 < words.size(); ++at) before += words[at] + " ";
    const std::string& first = words.back();
    std::vector<std::string> out = {"\"" + before + first + "\""};
    for (const char second : kAsciiWordCharacters) out.push_back("\"" + before + first + second + "\"*");
    for (const std::string& prefix : non_ascii_seconds(connection, first))
        out.push_back("\"" + before + prefix + "\"*");
    return out;
}

}  // namespace

IndexQuery index_query(db::Connection& connection, const std::vector<MatchTerm>& terms) {
    struct Part {
        std::string text;
        std::size_t phrases = 1;
        bool has_words = true;
    };
    std::vector<Part> parts;
    bool widened = false;
    IndexQuery query;
    for (const MatchTerm& term : terms) {
        const std::vector<std::string> words = db::index_query_words(connection.handle(), term.value);
        const std::size_t last_word = words.empty() ? 0 : utf8::decode(words.back()).size();
        if (term.prefix && last_word > db::kLongestKeptPrefix) query.merges_word_lists = true;
        if (!term.prefix || last_word != 1) {
            parts.push_back({term_text(term), 1, !words.empty()});
            continue;
        }
        widened = true;
        const std::vector<std::string> each = alternatives(connection, words);
        std::string joined;
        for (const std::string& alternative : each) joined += (joined.empty() ? "" : " OR ") + alternative;
        parts.push_back({(term.column ? std::string(*term.column) + " : " : std::string()) + "(" + joined + ")",
                         each.size()});
    }
    if (!widened) {
        for (const Part& part : parts) query.text += (query.text.empty() ? "" : " ") + part.text;
        return query;
    }
    // The index joins a group in parentheses to its neighbours only by a
    // written AND, under which a term without words would match nothing,
    // while side by side it is passed over: such terms are left out.
    int group = 0;
    for (const Part& part : parts) {
        if (!part.has_words) continue;
        query.text += (query.text.empty() ? "" : " AND ") + part.text;
        for (std::size_t phrase = 0; phrase < part.phrases; ++phrase)
            query.phrase_groups += (query.phrase_groups.empty() ? "" : " ") + std::to_string(group);
        ++group;
    }
    return query;
}

}  // namespace tw::store::search
