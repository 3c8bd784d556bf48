#pragma once
// What passes between the library and its extractor program, which reads
// documents in a process of its own: the kind of document asked for (one
// argument) and the pieces of text it gives back on its standard output.
//
// Output: the header line, then each piece as its length in decimal digits,
// a line feed and its bytes, then the end line. Anything else, a missing end
// line included, is not an answer.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tw::content::extractor {

// What the extractor reads. PDF gives one piece per page; the archive kinds
// give one piece per wanted entry (at most its first 20,000,000 bytes).
enum class DocumentKind { pdf, docx, xlsx, pptx, open_document };

inline constexpr std::string_view output_header = "tanglewick-extract 1\n";
inline constexpr std::string_view output_end = "end\n";

// The argument that names `kind` on the extractor's command line.
std::string_view kind_argument(DocumentKind kind);

// The kind an argument names; nothing for any other text.
std::optional<DocumentKind> kind_of_argument(std::string_view argument);

// What goes in front of a piece of `size` bytes.
std::string piece_prefix(std::size_t size);

// Calls `each_piece` with every piece of a well-formed output, in order, and
// gives true; gives false without calling it when the output is malformed.
bool read_output(std::string_view output, const std::function<void(std::string_view)>& each_piece);

}  // namespace tw::content::extractor
