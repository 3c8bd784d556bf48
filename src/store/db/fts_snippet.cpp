#include "store/db/fts_snippet.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "store/db/fts_column_text.h"
#include "store/db/fts_tokenizer.h"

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

// The columns' text buffers a connection keeps between its queries, up to
// a bound: a search reads the same long columns again and again.
class SpareBuffers {
public:
    TextBuffer take(int column) {
        if (static_cast<std::size_t>(column) >= spare_.size()) return {};
        kept_bytes_ -= spare_[static_cast<std::size_t>(column)].capacity;
        return std::exchange(spare_[static_cast<std::size_t>(column)], {});
    }
    void give_back(int column, TextBuffer buffer) {
        constexpr std::int64_t most_kept_bytes = 4 << 20;
        if (static_cast<std::size_t>(column) >= spare_.size()) spare_.resize(static_cast<std::size_t>(column) + 1);
        TextBuffer& spare = spare_[static_cast<std::size_t>(column)];
        if (buffer.capacity <= spare.capacity || kept_bytes_ - spare.capacity + buffer.capacity > most_kept_bytes) return;
        kept_bytes_ += buffer.capacity - spare.capacity;
        spare = std::move(buffer);
    }

private:
    std::vector<TextBuffer> spare_;  // by column
    std::int64_t kept_bytes_ = 0;
};

// What one query keeps from hit to hit: the columns' readers and buffers,
// dropped by the library when the query ends (the buffers back to the
// connection's spares).
struct QueryState {
    QueryState(sqlite3* handle, const std::string& content_table, int columns, SpareBuffers& connection_spares)
        : spares(connection_spares) {
        for (int column = 0; column < columns; ++column)
            texts.push_back(std::make_unique<ColumnText>(handle, content_table, column, spares.take(column)));
    }
    ~QueryState() {
        for (std::size_t column = 0; column < texts.size(); ++column)
            spares.give_back(static_cast<int>(column), texts[column]->take_buffer());
    }
    QueryState(const QueryState&) = delete;
    QueryState& operator=(const QueryState&) = delete;
    SpareBuffers& spares;
    std::vector<std::unique_ptr<ColumnText>> texts;
    std::vector<int> recent_bytes;     // first bytes of the tokens scanned last, by position modulo its size
    std::vector<int> sentence_starts;  // token positions at which a sentence starts
    std::vector<int> start_bytes;      // and their first bytes
    std::vector<int> window_scores;    // of the column's instances
    std::vector<char> seen;            // phrase groups seen in a window
    std::int64_t rows_answered = 0;    // hits of the query answered so far
};

struct Query {
    const Fts5ExtensionApi* api;
    Fts5Context* fts;
    QueryState& state;
    std::vector<Instance> instances;  // in the index's order: by column, then position
    std::vector<int> phrase_sizes;
    std::vector<int> phrase_groups;   // the group each phrase scores for
    int groups = 0;
    bool ordered = true;              // offsets ascend within each column
};

// ASCII letters and digits, looked up rather than compared: long columns
// are scanned a byte at a time.
constexpr std::array<bool, 256> ascii_token_chars = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[static_cast<std::size_t>(c)] = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return table;
}();

bool is_ascii_token_char(char c) { return ascii_token_chars[static_cast<unsigned char>(c)]; }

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

constexpr std::uint64_t byte_ones = 0x0101010101010101ULL;
constexpr std::uint64_t byte_highs = 0x8080808080808080ULL;

// The high bit of each byte of eight ASCII bytes that is a letter or digit
// (a byte's first in memory is its lowest).
std::uint64_t token_char_bits(const char* eight) {
    std::uint64_t word = 0;
    std::memcpy(&word, eight, sizeof word);
    const auto in_range = [](std::uint64_t bytes, std::uint64_t low, std::uint64_t high) {
        return (bytes + byte_ones * (0x80 - low)) & ~(bytes + byte_ones * (0x7f - high)) & byte_highs;
    };
    return in_range(word, '0', '9') | in_range(word | byte_ones * 0x20, 'a', 'z');
}

// The first byte from `at` that is (or, with want false, is not) a letter
// or digit, or `to`; eight bytes at a time.
int next_where(const char* text, int at, int to, bool want) {
    static_assert(std::endian::native == std::endian::little);
    for (; at + 8 <= to; at += 8) {
        const std::uint64_t bits = want ? token_char_bits(text + at) : ~token_char_bits(text + at) & byte_highs;
        if (bits) return at + std::countr_zero(bits) / 8;
    }
    while (at < to && is_ascii_token_char(text[at]) != want) ++at;
    return at;
}

// Tokens of a stretch of ASCII text, cut as the index's tokenizer cuts it
// (runs of letters and digits), without its case folding and copies.
template <class OnToken>
bool scan_ascii(const char* text, int from, int to, OnToken& on_token) {
    for (int at = next_where(text, from, to, true); at < to; at = next_where(text, at, to, true)) {
        const int start = at;
        at = next_where(text, at, to, false);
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

// Calls on_token(start byte, end byte) for each token of text[from, size)
// in order (`from` being 0, the start of a token or just after one), until
// it answers false. Answers the library's result code, stop_scanning when
// on_token stopped the scan. An ASCII
// character other than a letter or digit always separates tokens, so the
// text is cut there: ASCII stretches are scanned here, and only the words
// holding other characters go through the tokenizer.
template <class OnToken>
int scan_tokens(const Query& query, const char* text, int from, int size, OnToken& on_token) {
    for (int at = from; at < size;) {
        const int other = next_non_ascii(text, at, size);
        int ascii_end = other;  // back to the separator before its word
        if (other < size)
            while (ascii_end > at && (is_ascii_token_char(text[ascii_end - 1]))) --ascii_end;
        if (!scan_ascii(text, at, ascii_end, on_token)) return stop_scanning;
        if (other == size) break;
        int word_end = other;  // on to the next ASCII separator
        while (word_end < size && (!is_ascii(text[word_end]) || is_ascii_token_char(text[word_end]))) ++word_end;
        if (const int rc = scan_with_tokenizer(query, text, ascii_end, word_end, on_token); rc != SQLITE_OK) return rc;
        at = word_end;
    }
    return SQLITE_OK;
}

// The same over a column from byte `from`, reading the column on only as
// far as the scan goes.
template <class OnToken>
int scan_column(const Query& query, ColumnText& column, OnToken& on_token, int from = 0) {
    if (!column.data()) return SQLITE_OK;
    for (int at = from;;) {
        if (const int end = column.scannable(); at < end) {
            const int rc = scan_tokens(query, column.data(), at, end, on_token);
            if (rc != SQLITE_OK) return rc == stop_scanning ? SQLITE_OK : rc;
            at = end;
        }
        if (column.whole()) return SQLITE_OK;
        if (const int rc = column.read_more(); rc != SQLITE_OK) return rc;
    }
}

// Where a count of tokens by skip_ascii_tokens stopped, and how many
// tokens begin before that byte (from where it started).
struct Skipped {
    int end = 0;
    int tokens = 0;
};

// The bytes of a 16-byte block that are ASCII letters or digits, one bit
// each (the first byte the lowest); nullopt when one is not ASCII. The high
// bits of eight bytes are gathered into one byte by a multiplication.
std::optional<std::uint32_t> token_char_mask(const char* sixteen) {
    const auto gather = [](std::uint64_t highs) {
        return static_cast<std::uint32_t>((highs * 0x02040810204081ULL) >> 56);
    };
    std::uint64_t low = 0, high = 0;
    std::memcpy(&low, sixteen, sizeof low);
    std::memcpy(&high, sixteen + 8, sizeof high);
    if ((low | high) & byte_highs) return std::nullopt;
    return gather(token_char_bits(sixteen)) | gather(token_char_bits(sixteen + 8)) << 8;
}

// The set bits of a block's mask, without a call into the compiler's
// run-time library where the processor baseline has no instruction for it.
int bit_count(std::uint32_t bits) {
    bits = bits - ((bits >> 1) & 0x55555555U);
    bits = (bits & 0x33333333U) + ((bits >> 2) & 0x33333333U);
    return static_cast<int>((((bits + (bits >> 4)) & 0x0F0F0F0FU) * 0x01010101U) >> 24);
}

// Counts the tokens of text[at, to) sixteen bytes at a time without
// looking at them one by one, up to `most` tokens; `at` is the start of a
// token or just after one. Stops before a block holding a byte beyond
// ASCII (the tokenizer's part) and before the last bytes of `to`, and never
// inside a token: where it stops, the token scan can go on exactly.
Skipped skip_ascii_tokens(const char* text, int at, int to, std::int64_t most) {
    Skipped skipped{at, 0};
    std::uint32_t before = at > 0 && is_ascii_token_char(text[at - 1]) ? 1 : 0;  // the previous byte's bit
    for (; at + 16 <= to; at += 16) {
        const auto mask = token_char_mask(text + at);
        if (!mask) break;
        const std::uint32_t starts = *mask & ~((*mask << 1) | before);
        const int count = bit_count(starts);
        if (skipped.tokens + count > most) break;
        skipped.tokens += count;
        before = *mask >> 15;
    }
    // A token cut where the count stopped is left to the scan whole.
    if (at > skipped.end && at < to && is_ascii_token_char(text[at - 1]) &&
        (is_ascii_token_char(text[at]) || !is_ascii(text[at]))) {
        while (is_ascii_token_char(text[at - 1])) --at;
        --skipped.tokens;
    }
    skipped.end = at;
    return skipped;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The last byte in [from, to) at which a token starts a sentence (as
// starts_sentence tells), or -1; the text from `from` is ASCII up to `to`.
int last_sentence_start(const char* text, int from, int to) {
    for (int at = to - 1; at >= 0; --at) {
        const char c = text[at];
        if (c == '.' || c == ':') {
            int start = at + 1;
            while (start < to && is_space(text[start])) ++start;
            if (start > at + 1 && start < to && is_ascii_token_char(text[start])) return start >= from ? start : -1;
        } else if (at < from && !is_space(c)) {
            return -1;  // any earlier sentence starts before `from`
        }
    }
    return -1;
}

// The tokens that start in text[from, to), ASCII.
int ascii_tokens_in(const char* text, int from, int to) {
    int tokens = 0;
    for (int at = from; at < to; ++at)
        if (is_ascii_token_char(text[at]) && (at == 0 || !is_ascii_token_char(text[at - 1]))) ++tokens;
    return tokens;
}

// The group of each phrase from `groups`, group numbers from 0 separated by
// spaces: phrases read as one, such as the alternatives of one word. Each
// phrase its own group when the text is empty; SQLITE_ERROR when it does
// not give every phrase a group below their count.
int read_groups(Query& query, std::string_view groups) {
    const auto phrases = query.phrase_sizes.size();
    if (groups.empty()) {
        for (std::size_t phrase = 0; phrase < phrases; ++phrase)
            query.phrase_groups.push_back(static_cast<int>(phrase));
        query.groups = static_cast<int>(phrases);
        return SQLITE_OK;
    }
    int group = 0;
    bool in_number = false;
    for (const char c : groups) {
        if (c >= '0' && c <= '9') {
            group = in_number ? group * 10 + (c - '0') : c - '0';
            in_number = true;
            if (group >= static_cast<int>(phrases)) return SQLITE_ERROR;
        } else if (c == ' ') {
            if (in_number) query.phrase_groups.push_back(group);
            in_number = false;
        } else {
            return SQLITE_ERROR;
        }
    }
    if (in_number) query.phrase_groups.push_back(group);
    if (query.phrase_groups.size() != phrases) return SQLITE_ERROR;
    for (const int each : query.phrase_groups) query.groups = std::max(query.groups, each + 1);
    return SQLITE_OK;
}

int read_query(Query& query, std::string_view groups) {
    const int phrases = query.api->xPhraseCount(query.fts);
    for (int phrase = 0; phrase < phrases; ++phrase) query.phrase_sizes.push_back(query.api->xPhraseSize(query.fts, phrase));
    if (const int rc = read_groups(query, groups); rc != SQLITE_OK) return rc;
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
// 1000 for each group of phrases seen in it, 1 for each repeat.
Window score_window(const Query& query, std::span<const Instance> in_column, int column, int start, int tokens) {
    Window window;
    std::vector<char>& seen = query.state.seen;
    seen.assign(static_cast<std::size_t>(query.groups), 0);
    const std::int64_t end = std::int64_t{start} + tokens;
    auto at = in_column.begin();
    if (query.ordered)
        at = std::lower_bound(in_column.begin(), in_column.end(), start,
                              [](const Instance& i, int offset) { return i.offset < offset; });
    for (; at != in_column.end(); ++at) {
        if (query.ordered && at->offset >= end) break;
        if (at->column != column || at->offset < start || at->offset >= end) continue;
        auto& phrase_seen = seen[static_cast<std::size_t>(query.phrase_groups[static_cast<std::size_t>(at->phrase)])];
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

// True when the token beginning at byte `start` (not the column's first)
// starts a sentence: white space lies before it, and before that "." or ":".
bool starts_sentence(const char* text, int start) {
    int at = start - 1;
    char c = 0;
    for (; at >= 0; --at) {
        c = text[at];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    }
    return at != start - 1 && (c == '.' || c == ':');
}

struct Choice {
    int score = 0;
    int column = 0;
    int start = 0;
    int column_size = 0;  // 0 until a passage was chosen
    int anchor = 0;       // a token at or before `start` whose first byte is known
    int anchor_byte = 0;  // (token 0 at byte 0 when nothing better is known)
};

// Weighs the passages of one column, in the library's order: for each
// matched word (in the index's order) the passage centred on it, then the
// passage from the start of its sentence with a bonus, keeping the first
// best. The column is read and tokenized only while a passage still to be
// weighed could beat the best one: a passage scores at most the best
// window of the column plus a sentence's bonus.
class ColumnWeigher {
public:
    ColumnWeigher(const Query& query, int column, int tokens, Choice& best)
        : query_(query), column_(column), tokens_(tokens), best_(best),
          in_column_(column_instances(query, column)), scores_(query.state.window_scores),
          starts_(query.state.sentence_starts), start_bytes_(query.state.start_bytes),
          recent_bytes_(query.state.recent_bytes) {
        // Enough to reach back a passage's length from the token scanned last.
        const auto size = std::bit_ceil(static_cast<unsigned>(std::clamp(tokens + 2, 64, 1 << 16)));
        recent_bytes_.resize(size);
        recent_mask_ = static_cast<int>(size) - 1;
    }

    int run() {
        starts_.clear();
        start_bytes_.clear();
        scanned_ = recent_from_ = 0;
        if (const int rc = score_windows(); rc != SQLITE_OK || scores_.empty()) return rc;
        const int top = *std::max_element(scores_.begin(), scores_.end());
        if (best_.score >= top + first_sentence_bonus) return SQLITE_OK;  // nothing here can beat it: not even read
        // Sentence starts matter only where a passage is shorter than the column.
        if (column_size_ <= tokens_) {
            for (std::size_t at = 0; at < scores_.size(); ++at) weigh_centred(at);
            return SQLITE_OK;
        }
        ColumnText& text = *query_.state.texts[static_cast<std::size_t>(column_)];
        if (const int rc = text.load(query_.api, query_.fts); rc != SQLITE_OK) return rc;
        std::size_t next = 0;  // the next instance to weigh, once its token is reached
        bool done = false;
        int skip_from = -1;        // where the scan stopped to count tokens in bulk
        std::int64_t skip_most = 0;  // and how many it may count
        auto on_token = [&](int start, int end) {
            const int position = scanned_++;
            recent_bytes_[static_cast<std::size_t>(position & recent_mask_)] = start;
            if (position == 0 || starts_sentence(text.data(), start)) {
                starts_.push_back(position);
                start_bytes_.push_back(start);
            }
            for (; query_.ordered && next < scores_.size() && instance(next).offset == position; ++next) {
                weigh(next);
                done = best_.score >= top + (starts_.back() > 0 ? sentence_bonus : first_sentence_bonus);
                if (done) return false;
            }
            if (scanned_ > last_offset_) return false;
            // Far from the next matched word only the count of tokens, the
            // last sentence start and the bytes of the last tokens matter.
            if (const std::int64_t far = skippable(next); far > 0 && end < text.size() &&
                                                          is_ascii(text.data()[end]) &&
                                                          !is_ascii_token_char(text.data()[end])) {
                skip_from = end;
                skip_most = far;
                return false;
            }
            return true;
        };
        for (int from = 0;;) {
            skip_from = -1;
            if (const int rc = scan_column(query_, text, on_token, from); rc != SQLITE_OK) return rc;
            if (done) return SQLITE_OK;
            if (skip_from < 0) break;
            from = skip(text.data(), skip_from, text.scannable(), skip_most);
        }
        // What the scan did not reach (offsets past the column's tokens, or
        // instances out of order) is weighed against all the starts found.
        for (; next < scores_.size(); ++next) weigh(next);
        return SQLITE_OK;
    }

private:
    const Instance& instance(std::size_t at) const { return *instances_[at]; }

    // How many tokens may be counted in bulk before the instance `next` so
    // that the scan still sees every token of a passage around it: 0 when
    // too few to be worth it, or when the instances are out of order.
    std::int64_t skippable(std::size_t next) const {
        constexpr int worth_skipping = 32;
        if (!query_.ordered || next >= scores_.size() || tokens_ < 1) return 0;
        const std::int64_t far = std::int64_t{instance(next).offset} - scanned_ - tokens_ - 2;
        return far >= worth_skipping ? far : 0;
    }

    // Counts tokens in bulk from byte `from` (just after a token), keeping
    // the last sentence start among them; answers where the scan goes on.
    int skip(const char* text, int from, int to, std::int64_t most) {
        const Skipped skipped = skip_ascii_tokens(text, from, to, most);
        scanned_ += skipped.tokens;
        if (const int start = last_sentence_start(text, from, skipped.end); start >= 0) {
            starts_.push_back(scanned_ - ascii_tokens_in(text, start, skipped.end));
            start_bytes_.push_back(start);
        }
        recent_from_ = scanned_;  // the bytes of the tokens counted are not kept
        return skipped.end;
    }

    // The column's size and the score of the window that starts at each of
    // its instances; a matched word beyond the column's size is corrupt.
    int score_windows() {
        scores_.clear();
        instances_.clear();
        last_offset_ = -1;
        for (const Instance& instance : in_column_)
            if (instance.column == column_) {
                instances_.push_back(&instance);
                last_offset_ = std::max(last_offset_, instance.offset);
            }
        if (instances_.empty()) return SQLITE_OK;
        if (const int rc = query_.api->xColumnSize(query_.fts, column_, &column_size_); rc != SQLITE_OK) return rc;
        for (const Instance* instance : instances_) {
            if (instance->offset > column_size_) return SQLITE_CORRUPT_VTAB;
            scores_.push_back(score_window(query_, in_column_, column_, instance->offset, tokens_).score);
        }
        return SQLITE_OK;
    }

    void weigh(std::size_t at) {
        weigh_centred(at);
        if (starts_.empty()) return;
        // The last sentence to start at or before the word (the first when none does).
        const int offset = instance(at).offset;
        const auto after = std::upper_bound(starts_.begin(), starts_.end(), offset);
        const int start = after == starts_.begin() ? starts_.front() : *(after - 1);
        if (start >= offset) return;
        const int score = score_window(query_, in_column_, column_, start, tokens_).score +
                          (start == 0 ? first_sentence_bonus : sentence_bonus);
        if (score > best_.score) choose(score, start);
    }

    void weigh_centred(std::size_t at) {
        if (scores_[at] <= best_.score) return;
        const Window around = score_window(query_, in_column_, column_, instance(at).offset, tokens_);
        choose(around.score, centred_start(around, tokens_, column_size_));
    }

    void choose(int score, int start) {
        best_ = {score, column_, start, column_size_, 0, 0};
        // The nearest token at or before the start whose byte the scan kept:
        // one of the last scanned, else the start of a sentence.
        if (const int known = std::min(start, scanned_ - 1);
            known >= recent_from_ && known >= 0 && scanned_ - known <= recent_mask_) {
            best_.anchor = known;
            best_.anchor_byte = recent_bytes_[static_cast<std::size_t>(known & recent_mask_)];
        } else if (const auto after = std::upper_bound(starts_.begin(), starts_.end(), start); after != starts_.begin()) {
            const auto at = static_cast<std::size_t>(after - starts_.begin() - 1);
            best_.anchor = starts_[at];
            best_.anchor_byte = start_bytes_[at];
        }
    }

    const Query& query_;
    int column_;
    int tokens_;
    Choice& best_;
    std::span<const Instance> in_column_;
    std::vector<const Instance*> instances_;
    std::vector<int>& scores_;
    std::vector<int>& starts_;
    std::vector<int>& start_bytes_;
    std::vector<int>& recent_bytes_;
    int recent_mask_ = 0;
    int scanned_ = 0;      // tokens scanned so far
    int recent_from_ = 0;  // the first of them whose byte recent_bytes_ may hold
    int column_size_ = 0;
    int last_offset_ = -1;
};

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
    ColumnText& column = *query.state.texts[static_cast<std::size_t>(choice.column)];
    if (int rc = column.load(query.api, query.fts); rc != SQLITE_OK) return rc;
    const char* text = column.data();
    int column_size = choice.column_size;
    if (column_size == 0)
        if (int rc = query.api->xColumnSize(query.fts, choice.column, &column_size); rc != SQLITE_OK) return rc;
    if (!text) return SQLITE_DONE;  // a NULL column: the answer is NULL
    const int range_start = choice.start;
    const int range_end = choice.start + tokens - 1;
    if (range_start > 0) out += marks.ellipsis;
    JoinedPhrases phrase(query, column_instances(query, choice.column), choice.column);
    while (phrase.start() >= 0 && phrase.start() < range_start) phrase.next();
    // The weighing's scan saw where a token at or before the passage
    // starts: the tokens before it need not be read again.
    int position = choice.anchor;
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
    if (int rc = scan_column(query, column, on_token, choice.anchor_byte); rc != SQLITE_OK) return rc;
    if (open) out += marks.close;
    if (range_end >= column_size - 1) {
        if (int rc = column.read_all(); rc != SQLITE_OK) return rc;
        append(out, text + copied, column.size() - copied);
    } else
        out += marks.ellipsis;
    return SQLITE_OK;
}

std::string text_of(sqlite3_value* value) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return text ? text : "";
}

// The name of the index's content table, given at registration.
struct Registration {
    std::string content_table;
    SpareBuffers spares;  // the connection's, used by one thread at a time
};

// The query's state, made at its first hit.
QueryState* state_of(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* result) {
    if (auto* state = static_cast<QueryState*>(api->xGetAuxdata(fts, 0))) return state;
    auto* registration = static_cast<Registration*>(api->xUserData(fts));
    auto state = std::make_unique<QueryState>(sqlite3_context_db_handle(result), registration->content_table,
                                              api->xColumnCount(fts), registration->spares);
    const auto drop = [](void* data) { delete static_cast<QueryState*>(data); };
    QueryState* kept = state.release();
    if (api->xSetAuxdata(fts, kept, drop) != SQLITE_OK) return nullptr;  // the library dropped it
    return kept;
}

void snippet(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* result, int count, sqlite3_value** args) {
    if (count < 5 || count > 7) {
        sqlite3_result_error(result, "wrong number of arguments to function snippet()", -1);
        return;
    }
    const int wanted = sqlite3_value_int(args[0]);
    const Marks marks{text_of(args[1]), text_of(args[2]), text_of(args[3])};
    const int tokens = sqlite3_value_int(args[4]);
    const std::string groups = count >= 6 ? text_of(args[5]) : std::string();
    QueryState* state = state_of(api, fts, result);
    if (!state) {
        sqlite3_result_error_nomem(result);
        return;
    }
    if (count == 7 && state->rows_answered++ >= sqlite3_value_int64(args[6])) {
        sqlite3_result_null(result);  // past the rows wanted: nothing read
        return;
    }
    Query query{api, fts, *state, {}, {}, {}};
    int rc = read_query(query, groups);
    Choice best;
    best.column = wanted >= 0 ? wanted : 0;
    const int columns = api->xColumnCount(fts);
    for (int column = 0; rc == SQLITE_OK && column < columns; ++column)
        if (wanted < 0 || wanted == column) rc = ColumnWeigher(query, column, tokens, best).run();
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

}  // namespace

void register_fts_snippet(sqlite3* handle, const char* name, const std::string& table) {
    fts5_api* api = fts5_api_of(handle);
    auto registration = std::make_unique<Registration>(Registration{table + "_content", {}});
    const auto drop = [](void* data) { delete static_cast<Registration*>(data); };
    if (!api || api->xCreateFunction(api, name, registration.get(), snippet, drop) != SQLITE_OK)
        throw Error("The search index cannot be set up");
    registration.release();  // the library's from here on
}

}  // namespace tw::store::db
