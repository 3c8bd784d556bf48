#include "content/header_block.h"

namespace tw::content {
namespace {

enum class LineKind { blank, field, continuation, other };

// A field name is one or more printable ASCII characters other than ":",
// which may be followed by spaces or tabs before the colon.
bool is_field(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && line[i] > ' ' && line[i] < 0x7F && line[i] != ':') ++i;
    if (i == 0) return false;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    return i < line.size() && line[i] == ':';
}

LineKind kind_of(std::string_view line) {
    if (line.empty() || line == "\r") return LineKind::blank;
    if (line.front() == ' ' || line.front() == '\t') return LineKind::continuation;
    return is_field(line) ? LineKind::field : LineKind::other;
}

}  // namespace

std::optional<std::size_t> unseparated_body_start(std::string_view raw) {
    std::size_t start = 0;
    bool seen_field = false;
    while (start < raw.size()) {
        const std::size_t newline = raw.find('\n', start);
        const std::size_t end = newline == std::string_view::npos ? raw.size() : newline;
        const std::string_view line = raw.substr(start, end - start);
        switch (kind_of(line)) {
            case LineKind::blank:
                return std::nullopt;
            case LineKind::field:
                seen_field = true;
                break;
            case LineKind::continuation:
                if (!seen_field) return std::nullopt;
                break;
            case LineKind::other:
                if (seen_field) return start;
                if (start != 0 || !line.starts_with("From ")) return std::nullopt;
                break;
        }
        if (newline == std::string_view::npos) break;
        start = newline + 1;
    }
    return std::nullopt;
}

std::string with_header_block_ended(std::string_view raw, std::size_t body_start) {
    const bool crlf = body_start >= 2 && raw[body_start - 2] == '\r';
    std::string out;
    out.reserve(raw.size() + 2);
    out.append(raw.substr(0, body_start)).append(crlf ? "\r\n" : "\n").append(raw.substr(body_start));
    return out;
}

}  // namespace tw::content
