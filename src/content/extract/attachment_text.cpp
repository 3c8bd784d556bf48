#include "content/extract/attachment_text.h"

#include <algorithm>
#include <functional>
#include <string>

#include "base/utf8.h"
#include "base/white_space.h"
#include "content/extract/extractor.h"
#include "content/names/attachment_names.h"
#include "content/text_util.h"

namespace tw::content {
namespace {

using extractor::DocumentKind;

constexpr std::size_t kMaxTextBytes = 1'500'000;

enum class Reading { none, document, markup, text };

struct ReadingChoice {
    Reading reading = Reading::none;
    DocumentKind kind = DocumentKind::pdf;  // for Reading::document
};

ReadingChoice reading_for(std::string_view name, std::string_view mime) {
    // Only ASCII letters occur in the extensions below, and no non-ASCII
    // capital lower-cases to one of them, so ASCII lower-casing decides alike.
    const std::string ext = lowercase_extension(name);
    if (ext == "pdf") return {Reading::document, DocumentKind::pdf};
    if (ext == "docx") return {Reading::document, DocumentKind::docx};
    if (ext == "xlsx") return {Reading::document, DocumentKind::xlsx};
    if (ext == "pptx") return {Reading::document, DocumentKind::pptx};
    if (ext == "odt" || ext == "ods" || ext == "odp") return {Reading::document, DocumentKind::open_document};
    if (ext == "htm" || ext == "html" || ext == "xml") return {Reading::markup};
    for (const char* t : {"md", "txt", "csv", "log", "ics", "eml", "tsv", "yml", "ini", "json", "yaml"}) {
        if (ext == t) return {Reading::text};
    }
    if (mime == "application/pdf") return {Reading::document, DocumentKind::pdf};
    if (mime.starts_with("text/")) return {Reading::text};
    return {};
}

// Calls `each_piece` with the extractor's pieces of `data`; false when there
// is no extractor or it gave no answer.
bool read_with_extractor(DocumentKind kind, std::string_view data, const ConfinementLimits& limits,
                         const std::function<void(std::string_view)>& each_piece) {
    const auto& program = extractor_program();
    return program && run_extractor(*program, kind, data, limits, each_piece);
}

// The markup text of the archive's wanted entries, each followed by a space;
// an entry that is not valid UTF-8 (also one cut short by the extractor's
// per-entry limit) gives nothing. Nothing when no entry gives any text.
std::optional<std::string> archive_text(DocumentKind kind, std::string_view data) {
    std::string gathered;
    const bool read = read_with_extractor(kind, data, {}, [&](std::string_view entry) {
        if (gathered.size() > kMaxTextBytes || !utf8::is_valid(entry)) return;
        gathered += html_to_text(entry);
        gathered.push_back(' ');
    });
    if (!read || trim(gathered).empty()) return std::nullopt;
    return gathered;
}

std::string normalise(std::string_view text) {
    std::string out;
    out.reserve(std::min(text.size(), kMaxTextBytes));
    for (std::string_view word : split_words(text)) {
        if (out.size() + word.size() >= kMaxTextBytes) break;
        if (!out.empty()) out.push_back(' ');
        out.append(word);
    }
    return out;
}

}  // namespace

std::string html_to_text(std::string_view markup) {
    std::string out;
    out.reserve(markup.size());
    bool in_tag = false;
    for (char c : markup) {
        if (c == '<') {
            out.push_back(' ');
            in_tag = true;
        } else if (c == '>') {
            in_tag = false;
        } else if (!in_tag) {
            out.push_back(c);
        }
    }
    out = replace_all(out, "&amp;", "&");
    out = replace_all(out, "&lt;", "<");
    out = replace_all(out, "&gt;", ">");
    out = replace_all(out, "&quot;", "\"");
    return replace_all(out, "&apos;", "'");
}

std::optional<std::string> pdf_text(std::string_view data, const ConfinementLimits& limits) {
    std::string text;
    const bool read = read_with_extractor(DocumentKind::pdf, data, limits, [&](std::string_view page) {
        text.append(page);
        text.push_back('\n');
    });
    if (!read) return std::nullopt;
    return utf8::make_valid(text);
}

std::optional<std::string> extract_attachment_text(std::string_view name, std::string_view mime,
                                                   std::string_view data) {
    std::optional<std::string> text;
    const ReadingChoice choice = reading_for(name, mime);
    switch (choice.reading) {
        case Reading::none:
            return std::nullopt;
        case Reading::document:
            text = choice.kind == DocumentKind::pdf ? pdf_text(data) : archive_text(choice.kind, data);
            break;
        case Reading::markup:
            text = html_to_text(utf8::make_valid(data));
            break;
        case Reading::text:
            text = utf8::make_valid(data);
            break;
    }
    if (!text) return std::nullopt;
    return normalise(*text);
}

}  // namespace tw::content
