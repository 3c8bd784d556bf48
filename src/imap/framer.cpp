#include "imap/framer.h"

#include <algorithm>

#include "imap/errors.h"

namespace tw::imap {
namespace {

// Buffer room kept between responses; more is given back when unused.
constexpr std::size_t kept_capacity = 8u << 20;
// Room beyond an announced literal for the rest of its response and the
// next read.
constexpr std::size_t literal_slack = 512u << 10;

ImapError too_large(const char* what) {
    return ImapError(ImapFailure::protocol, std::string("server response too large (") + what + ")");
}

}  // namespace

void ResponseFramer::feed(std::string_view bytes) {
    if (apart_left_ > 0) {
        const std::size_t take = std::min(apart_left_, bytes.size());
        apart_.back().bytes.append(bytes.substr(0, take));
        apart_left_ -= take;
        bytes.remove_prefix(take);
    }
    compact();
    buffer_.append(bytes);
}

std::size_t ResponseFramer::buffered() const {
    std::size_t total = buffer_.size() - start_;
    for (const auto& literal : apart_) total += literal.bytes.size();
    return total;
}

// The literal's bytes go to a string of their own, sized for all of them;
// those already received leave the buffer, the rest are added as they come.
void ResponseFramer::keep_apart(std::size_t body, std::size_t size) {
    ApartLiteral& literal = apart_.emplace_back();
    literal.offset = body - start_;
    literal.bytes.reserve(size);
    const std::size_t here = std::min(size, buffer_.size() - body);
    literal.bytes.assign(buffer_, body, here);
    buffer_.erase(body, here);
    apart_left_ = size - here;
}

std::optional<std::size_t> ResponseFramer::announced_literal(std::size_t line_end) const {
    if (line_end == line_start_ || buffer_[line_end - 1] != '}') return std::nullopt;
    std::size_t i = line_end - 1;
    if (i > line_start_ && buffer_[i - 1] == '+') --i;
    const std::size_t digits_end = i;
    while (i > line_start_ && buffer_[i - 1] >= '0' && buffer_[i - 1] <= '9') --i;
    if (i == digits_end || i == line_start_ || buffer_[i - 1] != '{') return std::nullopt;
    if (digits_end - i > 12) throw too_large("literal");
    std::size_t size = 0;
    for (std::size_t k = i; k < digits_end; ++k)
        size = size * 10 + static_cast<std::size_t>(buffer_[k] - '0');
    if (size > max_literal_) throw too_large("literal");
    return size;
}

std::optional<FramedResponse> ResponseFramer::next() {
    compact();
    for (;;) {
        if (apart_left_ > 0 || scan_ > buffer_.size()) return std::nullopt;  // inside a literal still arriving
        const std::size_t crlf = buffer_.find("\r\n", scan_);
        if (crlf == std::string::npos) {
            if (text_bytes_ + (buffer_.size() - line_start_) > max_text_) throw too_large("line");
            if (buffer_.size() > line_start_) scan_ = buffer_.size() - 1;
            return std::nullopt;
        }
        text_bytes_ += crlf + 2 - line_start_;
        if (text_bytes_ > max_text_) throw too_large("line");
        if (const auto literal = announced_literal(crlf)) {
            if (*literal >= apart_literal_) {
                keep_apart(crlf + 2, *literal);
                line_start_ = scan_ = crlf + 2;
                continue;
            }
            line_start_ = crlf + 2 + *literal;
            // Room for the whole literal at once: growing by doubling would
            // copy a large message several times and leave up to twice its
            // size allocated.
            if (buffer_.capacity() < line_start_ + literal_slack) buffer_.reserve(line_start_ + literal_slack);
            scan_ = line_start_;
            continue;
        }
        FramedResponse unit{std::string_view(buffer_.data() + start_, crlf - start_), std::move(apart_)};
        apart_.clear();
        start_ = line_start_ = scan_ = crlf + 2;
        text_bytes_ = 0;
        return unit;
    }
}

void ResponseFramer::compact() {
    // The room a very large message needed is given back once it is used up.
    if (start_ == buffer_.size() && buffer_.capacity() > kept_capacity) {
        std::string().swap(buffer_);
        start_ = line_start_ = scan_ = 0;
        return;
    }
    if (start_ < (64u << 10) || start_ * 2 < buffer_.size()) return;
    buffer_.erase(0, start_);
    line_start_ -= start_;
    scan_ -= start_;
    start_ = 0;
}

}  // namespace tw::imap
