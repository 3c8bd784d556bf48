#include "content/extract/extractor_protocol.h"

#include <array>
#include <charconv>
#include <utility>
#include <vector>

namespace tw::content::extractor {
namespace {

constexpr std::array<std::pair<DocumentKind, std::string_view>, 5> kind_arguments{{
    {DocumentKind::pdf, "pdf"},
    {DocumentKind::docx, "docx"},
    {DocumentKind::xlsx, "xlsx"},
    {DocumentKind::pptx, "pptx"},
    {DocumentKind::open_document, "opendocument"},
}};

// A size_t has at most 20 decimal digits.
constexpr std::size_t max_length_digits = 20;

// Takes the length line of the next piece off `rest`; nothing when it is not
// one (no digits, other characters, too many digits, no line feed).
std::optional<std::size_t> take_length(std::string_view& rest) {
    const std::size_t newline = rest.find('\n');
    if (newline == std::string_view::npos || newline == 0 || newline > max_length_digits) return std::nullopt;
    std::size_t length = 0;
    const char* end = rest.data() + newline;
    const auto [stop, error] = std::from_chars(rest.data(), end, length);
    if (error != std::errc() || stop != end) return std::nullopt;
    rest.remove_prefix(newline + 1);
    return length;
}

}  // namespace

std::string_view kind_argument(DocumentKind kind) {
    for (const auto& [known, argument] : kind_arguments) {
        if (known == kind) return argument;
    }
    return {};
}

std::optional<DocumentKind> kind_of_argument(std::string_view argument) {
    for (const auto& [kind, known] : kind_arguments) {
        if (known == argument) return kind;
    }
    return std::nullopt;
}

std::string piece_prefix(std::size_t size) { return std::to_string(size) + "\n"; }

bool read_output(std::string_view output, const std::function<void(std::string_view)>& each_piece) {
    if (!output.starts_with(output_header)) return false;
    std::string_view rest = output.substr(output_header.size());
    std::vector<std::string_view> pieces;
    while (rest != output_end) {
        const auto length = take_length(rest);
        if (!length || *length > rest.size()) return false;
        pieces.push_back(rest.substr(0, *length));
        rest.remove_prefix(*length);
    }
    for (std::string_view piece : pieces) each_piece(piece);
    return true;
}

}  // namespace tw::content::extractor
