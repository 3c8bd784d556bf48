#pragma once
// Searchable text of an attachment: PDF documents, office documents (docx,
// xlsx, pptx, odt, ods, odp), markup and plain-text files. Never fails: a
// kind without text, a damaged file or a crashing reader gives nothing.
// Documents are read by the extractor program under confinement limits.
#include <optional>
#include <string>
#include <string_view>

#include "content/extract/confined_run.h"

namespace tw::content {

// At most 1,500,000 bytes of words separated by single spaces; nothing when
// the attachment's kind has no text or its content cannot be read. `mime` is
// the lower-cased MIME type. PDF and archive reading run in the extractor
// program; without one they give nothing.
std::optional<std::string> extract_attachment_text(std::string_view name, std::string_view mime,
                                                   std::string_view data);

// The text of all pages of a PDF (each followed by a line feed, invalid UTF-8
// replaced), read by the extractor program under `limits`; nothing when it
// cannot be read or the extractor fails.
std::optional<std::string> pdf_text(std::string_view data, const ConfinementLimits& limits = {});

// Markup with its tags replaced by single spaces and the five basic entities
// decoded (&amp; first).
std::string html_to_text(std::string_view markup);

}  // namespace tw::content
