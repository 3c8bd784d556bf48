#include "store/db/fts_snippet.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"

namespace tw::store::db {
namespace {

// A scan callback's request to stop early; never reported as an error.
constexpr int stop_scanning = SQLITE_DONE;

// Sentence starts earn a passage this much over a passage that starts
// mid-sentence (more when the sentence is the column's first).
constexpr int sentence_bonus = 100;
constexpr int first_sentence_bonus = 120;
constexpr int new_phrase_score = 1000;

struct Instance {
    int phrase = 0;
    int column = 0;
    int offset = 0;  // token position within the column
};

struct Query {
    const Fts5ExtensionApi* api;
    Fts5Context* fts;
    std::vector<Instance> instances;  // in the index's order: by column, then position
    std::vector<int> phrase_sizes;
    bool ordered = true;              // offsets ascend within each column
};

bool is_ascii_token_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// The first byte at or after `at` that is not ASCII, or `size`; eight bytes
// at a time, as long texts are mostly ASCII.
int next_non_ascii(const char* text, int at, int size) {
    constexpr std::uint64_t high_bits = 0x8080808080808080ULL;
    for (; at + 8 <= size; at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text + at, sizeof word);
        if (word & high_bits) break;
    }
    while (at < size && is_ascii(text[at])) ++at;
    return at;
}

// Tokens of a stretch of ASCII text, cut as the index's tokenizer cuts it
// (runs of letters and digits), without its case folding and copies.
template <class OnToken>
bool scan_ascii(const char* text, int from, int to, OnToken& on_token) {
    for (int at = from; at < to;) {
        if (!is_ascii_token_char(text[at])) {
            ++at;
            continue;
        }
        const int start = at;
        while (at < to && is_ascii_token_char(text[at])) ++at;
        if (!on_token(start, at)) return false;
    }
    return true;
}

// Tokens of a stretch that holds other characters, through the tokenizer
// itself; offsets count from the start of the whole text.
template <class OnToken>
int scan_with_tokenizer(const Query& query, const char* text, int from, int to, OnToken& on_token) {
    struct Shifted {
        OnToken* on_token;
        int from;
    } shifted{&on_token, from};
    const auto each = [](void* context, int flags, const char*, int, int start, int end) -> int {
        if (flags & FTS5_TOKEN_COLOCATED) return SQLITE_OK;
        auto* s = static_cast<Shifted*>(context);
        return (*s->on_token)(s->from + start, s->from + end) ? SQLITE_OK : stop_scanning;
    };
    return query.api->xTokenize(query.fts, text + from, to - from, &shifted, each);
}

// Calls on_token(start byte, end byte) for each token of the text from byte
// `from` (0 or the start of a token) in order, until it answers false.
// Answers the library's result code. An ASCII
// character other than a letter or digit always separates tokens, so the
// text is cut there: ASCII stretches are scanned here, and only the words
// holding other characters go through the tokenizer.
template <class OnToken>
int scan_tokens(const Query& query, const char* text, int size, OnToken& on_token, int from = 0) {
    if (!text) return SQLITE_OK;
    for (int at = from; at < size;) {
        const int other = next_non_ascii(text, at, size);
        int ascii_end = other;  // back to the separator before its word
        if (other < size)
            while (ascii_end > at && (is_ascii_token_char(text[ascii_end - 1]))) --ascii_end;
        if (!scan_ascii(text, at, ascii_end, on_token)) return SQLITE_OK;
        if (other == size) break;
        int word_end = other;  // on to the next ASCII separator
        while (word_end < size && (!is_ascii(text[word_end]) || is_ascii_token_char(text[word_end]))) ++word_end;
        const int rc = scan_with_tokenizer(query, text, ascii_end, word_end, on_token);
        if (rc == stop_scanning) return SQLITE_OK;
        if (rc != SQLITE_OK) return rc;
        at = word_end;
    }
    return SQLITE_OK;
}

int read_query(Query& query) {
    const int phrases = query.api->xPhraseCount(query.fts);
    for (int phrase = 0; phrase < phrases; ++phrase) query.phrase_sizes.push_back(query.api->xPhraseSize(query.fts, phrase));
    int count = 0;
    if (const int rc = query.api->xInstCount(query.fts, &count); rc != SQLITE_OK) return rc;
    query.instances.resize(static_cast<std::size_t>(count));
    for (auto& instance : query.instances)
        if (const int rc = query.api->xInst(query.fts, static_cast<int>(&instance - query.instances.data()),
                                            &instance.phrase, &instance.column, &instance.offset);
            rc != SQLITE_OK)
            return rc;
    for (std::size_t at = 1; at < query.instances.size(); ++at) {
        const Instance& before = query.instances[at - 1];
        const Instance& here = query.instances[at];
        if (before.column > here.column || (before.column == here.column && before.offset > here.offset))
            query.ordered = false;
    }
    return SQLITE_OK;
}

// The instances of one column, in the index's order.
std::span<const Instance> column_instances(const Query& query, int column) {
    const auto& all = query.instances;
    if (!query.ordered) return all;  // scanned whole below, column by column
    const auto first = std::find_if(all.begin(), all.end(), [&](const Instance& i) { return i.column == column; });
    const auto last = std::find_if(first, all.end(), [&](const Instance& i) { return i.column != column; });
    return {first, last};
}

struct Window {
    int score = 0;
    int first = -1;  // offset of the first matched word in the window
    int last = 0;    // token after the last matched phrase
};

// The score of the passage of `tokens` tokens from `start` in the column:
// 1000 for each phrase seen in it, 1 for each repeat.
Window score_window(const Query& query, std::span<const Instance> in_column, int column, int start, int tokens) {
    Window window;
    std::vector<char> seen(query.phrase_sizes.size(), 0);
    const std::int64_t end = std::int64_t{start} + tokens;
    auto at = in_column.begin();
    if (query.ordered)
        at = std::lower_bound(in_column.begin(), in_column.end(), start,
                              [](const Instance& i, int offset) { return i.offset < offset; });
    for (; at != in_column.end(); ++at) {
        if (query.ordered && at->offset >= end) break;
        if (at->column != column || at->offset < start || at->offset >= end) continue;
        auto& phrase_seen = seen[static_cast<std::size_t>(at->phrase)];
        window.score += phrase_seen ? 1 : new_phrase_score;
        phrase_seen = 1;
        if (window.first < 0) window.first = at->offset;
        window.last = at->offset + query.phrase_sizes[static_cast<std::size_t>(at->phrase)];
    }
    return window;
}

// The window's start moved so that its matched words sit in its middle,
// kept inside the column.
int centred_start(const Window& window, int tokens, int column_size) {
    std::int64_t start = window.first - (tokens - (window.last - window.first)) / 2;
    if (start + tokens > column_size) start = column_size - tokens;
    return static_cast<int>(std::max<std::int64_t>(start, 0));
}

// The token positions at which a sentence starts (the first token, and any
// token after white space that follows "." or ":"), up to `last` inclusive,
// and the first byte of every token up to there.
int sentence_starts(const Query& query, const char* text, int size, int last, std::vector<int>& starts,
                    std::vector<int>& token_bytes) {
    int position = 0;
    auto on_token = [&](int start, int) {
        token_bytes.push_back(start);
        if (position == 0) {
            starts.push_back(0);
        } else {
            int at = start - 1;
            char c = 0;
            for (; at >= 0; --at) {
                c = text[at];
                if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            }
            if (at != start - 1 && (c == '.' || c == ':')) starts.push_back(position);
        }
        return ++position <= last;
    };
    return scan_tokens(query, text, size, on_token);
}

struct Choice {
    int score = 0;
    int column = 0;
    int start = 0;
    int column_size = 0;  // 0 until a passage was chosen
    int start_byte = 0;   // where token `start` begins, when known (else 0)
};

// The first byte of token `position`, when the scan reached it; else 0,
// from where the passage is found by scanning the whole column.
int byte_of(const std::vector<int>& token_bytes, int position) {
    return position >= 0 && static_cast<std::size_t>(position) < token_bytes.size()
               ? token_bytes[static_cast<std::size_t>(position)]
               : 0;
}

// Weighs every matched word of the column as the centre of a passage, and
// the start of its sentence, keeping the first best.
int weigh_column(const Query& query, int column, int tokens, Choice& best) {
    const auto in_column = column_instances(query, column);
    int last_offset = -1;
    for (const Instance& instance : in_column)
        if (instance.column == column) last_offset = std::max(last_offset, instance.offset);
    if (last_offset < 0) return SQLITE_OK;  // nothing matched here: not even read
    const char* text = nullptr;
    int text_size = 0;
    int column_size = 0;
    if (int rc = query.api->xColumnText(query.fts, column, &text, &text_size); rc != SQLITE_OK) return rc;
    if (int rc = query.api->xColumnSize(query.fts, column, &column_size); rc != SQLITE_OK) return rc;
    // Sentence starts matter only where a passage is shorter than the column.
    std::vector<int> starts;
    std::vector<int> token_bytes;
    if (column_size > tokens)
        if (int rc = sentence_starts(query, text, text_size, last_offset, starts, token_bytes); rc != SQLITE_OK)
            return rc;
    for (const Instance& instance : in_column) {
        if (instance.column != column) continue;
        if (instance.offset > column_size) return SQLITE_CORRUPT_VTAB;
        const Window around = score_window(query, in_column, column, instance.offset, tokens);
        if (around.score > best.score) {
            const int start = centred_start(around, tokens, column_size);
            best = {around.score, column, start, column_size, byte_of(token_bytes, start)};
        }
        if (starts.empty() || column_size <= tokens) continue;
        // The last sentence to start at or before the word (the first when none does).
        const auto after = std::upper_bound(starts.begin(), starts.end(), instance.offset);
        const int start = after == starts.begin() ? starts.front() : *(after - 1);
        if (start >= instance.offset) continue;
        const int score = score_window(query, in_column, column, start, tokens).score +
                          (start == 0 ? first_sentence_bonus : sentence_bonus);
        if (score > best.score) best = {score, column, start, column_size, byte_of(token_bytes, start)};
    }
    return SQLITE_OK;
}

// Matched phrases of one column, overlapping ones joined, in order.
class JoinedPhrases {
public:
    JoinedPhrases(const Query& query, std::span<const Instance> in_column, int column)
        : query_(query), instances_(in_column), column_(column) {
        next();
    }
    int start() const { return start_; }
    int end() const { return end_; }
    void next() {
        start_ = end_ = -1;
        for (; at_ < instances_.size(); ++at_) {
            const Instance& instance = instances_[at_];
            if (instance.column != column_) continue;
            const int end = instance.offset - 1 + query_.phrase_sizes[static_cast<std::size_t>(instance.phrase)];
            if (start_ < 0) {
                start_ = instance.offset;
                end_ = end;
            } else if (instance.offset <= end_) {
                end_ = std::max(end_, end);
            } else {
                break;
            }
        }
    }

private:
    const Query& query_;
    std::span<const Instance> instances_;
    int column_;
    std::size_t at_ = 0;
    int start_ = -1;
    int end_ = -1;
};

struct Marks {
    std::string open, close, ellipsis;
};

// Appends at most `length` bytes of `text`, stopping at a NUL; a negative
// length takes the text to its NUL.
void append(std::string& out, const char* text, int length) {
    const std::size_t bytes = length < 0 ? std::strlen(text) : strnlen(text, static_cast<std::size_t>(length));
    out.append(text, bytes);
}

// The passage of `tokens` tokens from the choice's start, matched phrases
// between the marks, an ellipsis where the column's text goes on.
int mark_passage(const Query& query, const Choice& choice, int tokens, const Marks& marks, std::string& out) {
    const char* text = nullptr;
    int size = 0;
    if (int rc = query.api->xColumnText(query.fts, choice.column, &text, &size); rc != SQLITE_OK) return rc;
    int column_size = choice.column_size;
    if (column_size == 0)
        if (int rc = query.api->xColumnSize(query.fts, choice.column, &column_size); rc != SQLITE_OK) return rc;
    if (!text) return SQLITE_DONE;  // a NULL column: the answer is NULL
    const int range_start = choice.start;
    const int range_end = choice.start + tokens - 1;
    if (range_start > 0) out += marks.ellipsis;
    JoinedPhrases phrase(query, column_instances(query, choice.column), choice.column);
    while (phrase.start() >= 0 && phrase.start() < range_start) phrase.next();
    // The scan of the column's sentences already found where the passage
    // starts: the tokens before it need not be read again.
    const int from = choice.start_byte;
    int position = from > 0 ? range_start : 0;
    int copied = 0;  // bytes of the text already in `out`
    bool open = false;
    auto on_token = [&](int start, int end) {
        const int here = position++;
        if (range_end >= 0) {
            if (here < range_start) return true;
            if (here > range_end) return false;  // nothing after the passage changes it
            if (range_start && here == range_start) copied = start;
        }
        if (open && (here <= phrase.start() || phrase.start() < 0) && start > copied) {
            out += marks.close;
            open = false;
        }
        if (here == phrase.start() && !open) {
            append(out, text + copied, start - copied);
            out += marks.open;
            copied = start;
            open = true;
        }
        if (here == phrase.end()) {
            if (!open) {
                out += marks.open;
                open = true;
            }
            append(out, text + copied, end - copied);
            copied = end;
            phrase.next();
        }
        if (here == range_end) {
            if (open) {
                if (phrase.start() >= 0 && here >= phrase.start()) {
                    append(out, text + copied, end - copied);
                    copied = end;
                }
                out += marks.close;
                open = false;
            }
            append(out, text + copied, end - copied);
            copied = end;
        }
        return true;
    };
    if (int rc = scan_tokens(query, text, size, on_token, from); rc != SQLITE_OK) return rc;
    if (open) out += marks.close;
    if (range_end >= column_size - 1)
        append(out, text + copied, size - copied);
    else
        out += marks.ellipsis;
    return SQLITE_OK;
}

std::string text_of(sqlite3_value* value) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return text ? text : "";
}

void snippet(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* result, int count, sqlite3_value** args) {
    if (count != 5) {
        sqlite3_result_error(result, "wrong number of arguments to function snippet()", -1);
        return;
    }
    const int wanted = sqlite3_value_int(args[0]);
    const Marks marks{text_of(args[1]), text_of(args[2]), text_of(args[3])};
    const int tokens = sqlite3_value_int(args[4]);
    Query query{api, fts, {}, {}};
    int rc = read_query(query);
    Choice best;
    best.column = wanted >= 0 ? wanted : 0;
    const int columns = api->xColumnCount(fts);
    for (int column = 0; rc == SQLITE_OK && column < columns; ++column)
        if (wanted < 0 || wanted == column) rc = weigh_column(query, column, tokens, best);
    std::string out;
    if (rc == SQLITE_OK) rc = mark_passage(query, best, tokens, marks, out);
    if (rc == SQLITE_DONE) {
        sqlite3_result_null(result);
    } else if (rc != SQLITE_OK) {
        sqlite3_result_error_code(result, rc);
    } else {
        sqlite3_result_text(result, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
    }
}

fts5_api* fts5_of(sqlite3* handle) {
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, "SELECT fts5(?1)", -1, &statement, nullptr) != SQLITE_OK) return nullptr;
    sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(statement);
    sqlite3_finalize(statement);
    return api;
}

}  // namespace

void register_fts_snippet(sqlite3* handle, const char* name) {
    fts5_api* api = fts5_of(handle);
    if (!api || api->xCreateFunction(api, name, nullptr, snippet, nullptr) != SQLITE_OK)
        throw Error("The search index cannot be set up");
}

}  // namespace tw::store::db
