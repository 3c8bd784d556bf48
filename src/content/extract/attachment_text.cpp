#include "content/extract/attachment_text.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <zip.h>

#include <memory>
#include <vector>

#include "base/utf8.h"
#include "base/white_space.h"
#include "content/names/attachment_names.h"
#include "content/text_util.h"

namespace tw::content {
namespace {

constexpr std::size_t kMaxEntryBytes = 20'000'000;
constexpr std::size_t kMaxTextBytes = 1'500'000;

enum class Reading { none, pdf, docx, xlsx, pptx, open_document, markup, text };

Reading reading_for(std::string_view name, std::string_view mime) {
    // Only ASCII letters occur in the extensions below, and no non-ASCII
    // capital lower-cases to one of them, so ASCII lower-casing decides alike.
    const std::string ext = lowercase_extension(name);
    if (ext == "pdf") return Reading::pdf;
    if (ext == "docx") return Reading::docx;
    if (ext == "xlsx") return Reading::xlsx;
    if (ext == "pptx") return Reading::pptx;
    if (ext == "odt" || ext == "ods" || ext == "odp") return Reading::open_document;
    if (ext == "htm" || ext == "html" || ext == "xml") return Reading::markup;
    for (const char* t : {"md", "txt", "csv", "log", "ics", "eml", "tsv", "yml", "ini", "json", "yaml"}) {
        if (ext == t) return Reading::text;
    }
    if (mime == "application/pdf") return Reading::pdf;
    if (mime.starts_with("text/")) return Reading::text;
    return Reading::none;
}

bool is_wanted_entry(Reading reading, std::string_view entry) {
    switch (reading) {
        case Reading::docx:
            return entry == "word/document.xml" || entry.starts_with("word/header") ||
                   entry.starts_with("word/footer");
        case Reading::xlsx:
            return entry == "xl/sharedStrings.xml";
        case Reading::pptx:
            return entry.starts_with("ppt/slides/slide") && entry.ends_with(".xml");
        case Reading::open_document:
            return entry == "content.xml";
        default:
            return false;
    }
}

void ignore_poppler_message(const std::string&, void*) {}

std::optional<std::string> read_pdf(std::string_view data) {
    poppler::set_debug_error_function(ignore_poppler_message, nullptr);
    std::vector<char> bytes(data.begin(), data.end());
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
    if (!doc || doc->is_locked()) return std::nullopt;
    std::string text;
    for (int i = 0; i < doc->pages(); ++i) {
        std::unique_ptr<poppler::page> page(doc->create_page(i));
        if (!page) continue;
        const poppler::byte_array utf8_text = page->text().to_utf8();
        text.append(utf8_text.begin(), utf8_text.end());
        text.push_back('\n');
    }
    return utf8::make_valid(text);
}

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// The name of the entry at `index`; nothing when the archive has none for it.
std::optional<std::string_view> entry_name(zip_t* archive, zip_uint64_t index) {
    const char* name = zip_get_name(archive, index, 0);
    if (name == nullptr) return std::nullopt;
    return std::string_view(name);
}

// The entry's first bytes as UTF-8 text; nothing when unreadable or invalid.
std::optional<std::string> read_entry_text(zip_t* archive, zip_uint64_t index) {
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive, index, 0));
    if (!file) return std::nullopt;
    std::string bytes;
    char buffer[65536];
    while (bytes.size() < kMaxEntryBytes) {
        const zip_uint64_t want = std::min<zip_uint64_t>(sizeof buffer, kMaxEntryBytes - bytes.size());
        const zip_int64_t n = zip_fread(file.get(), buffer, want);
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    if (!utf8::is_valid(bytes)) return std::nullopt;
    return bytes;
}

std::optional<std::string> read_archive(std::string_view data, Reading reading) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(data.data(), data.size(), 0, &error);
    if (source == nullptr) return std::nullopt;
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(source);
        return std::nullopt;
    }
    std::string gathered;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const auto name = entry_name(archive.get(), index);
        if (!name || !is_wanted_entry(reading, *name)) continue;
        if (auto text = read_entry_text(archive.get(), index)) {
            gathered += html_to_text(*text);
            gathered.push_back(' ');
        }
        if (gathered.size() > kMaxTextBytes) break;
    }
    if (trim(gathered).empty()) return std::nullopt;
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
    return run_confined([data] { return read_pdf(data); }, limits);
}

std::optional<std::string> extract_attachment_text(std::string_view name, std::string_view mime,
                                                   std::string_view data) {
    std::optional<std::string> text;
    switch (const Reading reading = reading_for(name, mime)) {
        case Reading::none:
            return std::nullopt;
        case Reading::pdf:
            text = pdf_text(data);
            break;
        case Reading::markup:
            text = html_to_text(utf8::make_valid(data));
            break;
        case Reading::text:
            text = utf8::make_valid(data);
            break;
        default:
            text = run_confined([data, reading] { return read_archive(data, reading); });
    }
    if (!text) return std::nullopt;
    return normalise(*text);
}

}  // namespace tw::content
