#include "base/json_check.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tw {
namespace {

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

class Checker {
public:
    explicit Checker(std::string_view text)
        : at_(reinterpret_cast<const unsigned char*>(text.data())), end_(at_ + text.size()) {}

    bool whole_value();

private:
    // Where a value just read sits: the next byte must close or continue it.
    enum class Frame : std::uint8_t { array, object };

    void skip_space() {
        while (at_ < end_ && is_space(*at_)) ++at_;
    }
    bool take(unsigned char c) {
        if (at_ < end_ && *at_ == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool literal(std::string_view word);
    bool number();
    bool string();
    bool escape();
    bool unicode_escape();
    bool hex4(unsigned& value);
    bool multibyte();
    // One scalar, or the opening of an array or object (pushed).
    bool value_start(bool& opened);
    // After a value inside the open frames: ",", "]" or "}" (popping).
    bool after_value(bool& done);

    const unsigned char* at_;
    const unsigned char* const end_;
    std::vector<Frame> frames_;
};

bool Checker::literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - at_) < word.size()) return false;
    for (const char c : word) {
        if (*at_++ != static_cast<unsigned char>(c)) return false;
    }
    return true;
}

bool Checker::number() {
    take('-');
    if (take('0')) {
    } else if (at_ < end_ && is_digit(*at_)) {
        while (at_ < end_ && is_digit(*at_)) ++at_;
    } else {
        return false;
    }
    if (take('.')) {
        if (at_ >= end_ || !is_digit(*at_)) return false;
        while (at_ < end_ && is_digit(*at_)) ++at_;
    }
    if (take('e') || take('E')) {
        if (!take('+')) take('-');
        if (at_ >= end_ || !is_digit(*at_)) return false;
        while (at_ < end_ && is_digit(*at_)) ++at_;
    }
    return true;
}

bool Checker::hex4(unsigned& value) {
    if (end_ - at_ < 4) return false;
    value = 0;
    for (int n = 0; n < 4; ++n) {
        const int digit = hex_value(*at_++);
        if (digit < 0) return false;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return true;
}

bool Checker::unicode_escape() {
    unsigned unit = 0;
    if (!hex4(unit)) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // a low half alone
    if (unit < 0xD800 || unit > 0xDBFF) return true;
    unsigned low = 0;
    return take('\\') && take('u') && hex4(low) && low >= 0xDC00 && low <= 0xDFFF;
}

bool Checker::escape() {
    if (at_ >= end_) return false;
    switch (*at_++) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't': return true;
    case 'u': return unicode_escape();
    default: return false;
    }
}

// One character of two to four bytes, its lead byte at `at_`: no overlong
// form, no surrogate, nothing beyond U+10FFFF.
bool Checker::multibyte() {
    const unsigned char lead = *at_;
    std::ptrdiff_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return false;
    }
    if (end_ - at_ < length) return false;
    if (at_[1] < low || at_[1] > high) return false;
    for (std::ptrdiff_t n = 2; n < length; ++n) {
        if (at_[n] < 0x80 || at_[n] > 0xBF) return false;
    }
    at_ += length;
    return true;
}

// True when none of the eight bytes is a quote, a backslash, a control
// character or outside ASCII: the bytes of a string that need no look.
bool plain_eight(const unsigned char* bytes) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    constexpr std::uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
    const auto has_zero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    const std::uint64_t quote = has_zero(word ^ (ones * '"'));
    const std::uint64_t backslash = has_zero(word ^ (ones * '\\'));
    const std::uint64_t control = (word - ones * 0x20) & ~word & highs;  // a byte below 0x20
    return ((quote | backslash | control | word) & highs) == 0;
}

bool Checker::string() {
    ++at_;  // the opening quote
    while (at_ < end_) {
        while (end_ - at_ >= 8 && plain_eight(at_)) at_ += 8;
        if (at_ >= end_) break;
        const unsigned char c = *at_;
        if (c == '"') {
            ++at_;
            return true;
        }
        if (c < 0x20) return false;
        if (c == '\\') {
            ++at_;
            if (!escape()) return false;
        } else if (c < 0x80) {
            ++at_;
        } else if (!multibyte()) {
            return false;
        }
    }
    return false;
}

bool Checker::value_start(bool& opened) {
    opened = false;
    skip_space();
    if (at_ >= end_) return false;
    switch (*at_) {
    case '"': return string();
    case 't': return literal("true");
    case 'f': return literal("false");
    case 'n': return literal("null");
    case '[':
    case '{': {
        const bool object = *at_ == '{';
        ++at_;
        skip_space();
        if (take(object ? '}' : ']')) return true;  // empty: a whole value already
        frames_.push_back(object ? Frame::object : Frame::array);
        opened = true;
        if (!object) return true;
        if (at_ >= end_ || *at_ != '"' || !string()) return false;
        skip_space();
        return take(':');
    }
    default: return number();
    }
}

bool Checker::after_value(bool& done) {
    done = false;
    while (!frames_.empty()) {
        skip_space();
        const Frame frame = frames_.back();
        if (take(',')) {
            if (frame == Frame::array) return true;
            skip_space();
            if (at_ >= end_ || *at_ != '"' || !string()) return false;
            skip_space();
            return take(':');
        }
        if (!take(frame == Frame::array ? ']' : '}')) return false;
        frames_.pop_back();
    }
    done = true;
    return true;
}

bool Checker::whole_value() {
    for (;;) {
        bool opened = false;
        if (!value_start(opened)) return false;
        if (opened) continue;  // the first element or member's value follows
        bool done = false;
        if (!after_value(done)) return false;
        if (done) break;
    }
    skip_space();
    return at_ == end_;
}

}  // namespace

bool is_json_value(std::string_view text) { return Checker(text).whole_value(); }

}  // namespace tw
