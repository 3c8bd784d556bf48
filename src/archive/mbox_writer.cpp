#include "archive/mbox_writer.h"

#include <ctime>

#include "base/utf8.h"

namespace tw::archive {
namespace {

std::string sender_text(std::string_view sender) {
    std::string out;
    for (const char32_t c : utf8::decode(sender))
        if (!utf8::is_white_space(c) && !utf8::is_control(c)) utf8::append(out, c);
    return out.empty() ? "MAILER-DAEMON" : out;
}

std::string asctime_utc(std::int64_t date) {
    std::time_t time = static_cast<std::time_t>(date);
    std::tm utc{};
    if (gmtime_r(&time, &utc) == nullptr) {
        time = 0;
        gmtime_r(&time, &utc);
    }
    char text[64];
    if (std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &utc) == 0) return "Thu Jan  1 00:00:00 1970";
    return text;
}

std::string status_lines(bool seen, bool flagged) {
    char text[64];
    std::snprintf(text, sizeof text, "X-Mozilla-Status: %04x\nStatus: %s\n", (seen ? 1u : 0u) + (flagged ? 4u : 0u),
                  seen ? "RO" : "O");
    return text;
}

}  // namespace

std::string mbox_separator_line(std::string_view sender, std::int64_t date) {
    return "From " + sender_text(sender) + " " + asctime_utc(date) + "\n";
}

bool is_mbox_from_line(std::string_view line) {
    const std::size_t quotes = line.find_first_not_of('>');
    return quotes != std::string_view::npos && line.substr(quotes).starts_with("From ");
}

std::string write_mbox_message(std::string_view sender, std::int64_t date, std::string_view raw, bool seen,
                               bool flagged) {
    std::string block = mbox_separator_line(sender, date) + status_lines(seen, flagged);
    block.reserve(block.size() + raw.size() + raw.size() / 32 + 3);
    std::size_t content_end = block.size();  // after the last line that is not empty
    while (!raw.empty()) {
        const std::size_t lf = raw.find('\n');
        std::string_view line = raw.substr(0, lf);
        raw = lf == std::string_view::npos ? std::string_view() : raw.substr(lf + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (is_mbox_from_line(line)) block += '>';
        block += line;
        block += '\n';
        if (!line.empty()) content_end = block.size();
    }
    block.resize(content_end);
    block += "\n\n";
    return block;
}

}  // namespace tw::archive
