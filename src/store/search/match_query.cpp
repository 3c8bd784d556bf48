/*
 * Cuts typed text into tokens at white space and double quotes, turns each token into a term with
 * an optional column, and writes terms in full-text query syntax. match_terms runs the cutting and
 * cleaning, term_text renders one term, and build_match_query joins the rendered terms with
 * spaces. No state is kept between calls, and the column names are views of constants, so terms
 * may outlive the typed text.
 */
#include "store/search/match_query.h"

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "base/ascii_text.h"
#include "base/white_space.h"

namespace tw::store::search {
namespace {

struct Token {
    std::string text;
    bool quoted = false;
};

std::vector<Token> cut_into_tokens(std::string_view typed) {
    std::vector<Token> tokens;
    std::string current;
    bool in_quotes = false;
    // The text is moved out, so clear() is needed to bring `current` back to a known empty state
    // for the next token.
    auto end_token = [&](bool quoted) {
        tokens.push_back({std::move(current), quoted});
        current.clear();
    };
    for (std::size_t at = 0; at < typed.size();) {
        const char c = typed[at];
        if (c == '"') {
            if (in_quotes) {
                // An empty pair of quotes also gives a token here; term_for drops it later.
                end_token(true);
                in_quotes = false;
            } else if (current.empty() || current.back() == ':') {
                in_quotes = true;  // "subject:" and the quoted phrase after it stay one token
            } else {
                // A quote in the middle of a word ends that word first: ab"c d" becomes the prefix
                // term ab and the exact phrase c d.
                end_token(false);
                in_quotes = true;
            }
            ++at;
            continue;
        }
        // Inside quotes white space falls through to the append below, so a phrase keeps its
        // spaces.
        if (const std::size_t space = white_space_length(typed, at); space > 0 && !in_quotes) {
            if (!current.empty()) end_token(false);
            at += space;
            continue;
        }
        current += c;
        ++at;
    }
    // A quote left open still makes an exact phrase of everything after it.
    if (!current.empty()) end_token(in_quotes);
    return tokens;
}

std::optional<std::string_view> column_for_prefix(std::string_view prefix) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> columns = {{
        {"to", "recipients"},
        {"cc", "recipients"},
        {"from", "sender"},
        {"subject", "subject"},
        {"body", "body"},
        {"file", "attachments"},
        {"filename", "attachments"},
        {"attachment", "attachments"},
    }};
    const std::string lower = ascii_lowercase(prefix);
    for (const auto& [name, column] : columns)
        if (name == lower) return column;
    return std::nullopt;
}

// The term of one token, or nothing when its value is empty.
std::optional<MatchTerm> term_for(const Token& token) {
    std::optional<std::string_view> column;
    std::string_view value = token.text;
    const auto colon = value.find(':');
    // A colon at either end is ordinary text, so "from:" alone is searched as a word. An unknown
    // name before the colon also leaves the value whole: "12:30" stays one value for all columns.
    if (colon != std::string_view::npos && colon != 0 && colon + 1 != value.size()) {
        column = column_for_prefix(value.substr(0, colon));
        if (column) value = value.substr(colon + 1);
    }
    std::string cleaned(value);
    // A double quote in the value would end the string that term_text writes around it.
    for (char& c : cleaned)
        if (c == '"') c = ' ';
    cleaned = std::string(trim(cleaned));
    if (cleaned.empty()) return std::nullopt;
    return MatchTerm{column, std::move(cleaned), !token.quoted};
}

}  // namespace

std::vector<MatchTerm> match_terms(std::string_view typed) {
    std::vector<MatchTerm> terms;
    for (const Token& token : cut_into_tokens(typed))
        if (auto term = term_for(token)) terms.push_back(std::move(*term));
    return terms;
}

// For example, from:ann gives sender : "ann"* and subject:"trip plan" gives subject : "trip plan"
// without the asterisk.
std::string term_text(const MatchTerm& term) {
    std::string phrase = "\"" + term.value + "\"" + (term.prefix ? "*" : "");
    if (term.column) return std::string(*term.column) + " : " + phrase;
    return phrase;
}

std::string build_match_query(std::string_view typed) {
    std::string query;
    for (const MatchTerm& term : match_terms(typed)) {
        if (!query.empty()) query += ' ';
        query += term_text(term);
    }
    return query;
}

}  // namespace tw::store::search
