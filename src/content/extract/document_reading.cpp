#include "content/extract/document_reading.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <zip.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tw::content::extractor {
namespace {

constexpr std::size_t max_entry_bytes = 20'000'000;

bool is_wanted_entry(DocumentKind kind, std::string_view entry) {
    switch (kind) {
        case DocumentKind::docx:
            return entry == "word/document.xml" || entry.starts_with("word/header") ||
                   entry.starts_with("word/footer");
        case DocumentKind::xlsx:
            return entry == "xl/sharedStrings.xml";
        case DocumentKind::pptx:
            return entry.starts_with("ppt/slides/slide") && entry.ends_with(".xml");
        case DocumentKind::open_document:
            return entry == "content.xml";
        case DocumentKind::pdf:
            return false;
    }
    return false;
}

void ignore_poppler_message(const std::string&, void*) {}

bool read_pdf(std::string_view data, const PieceSink& sink) {
    if (data.size() > INT_MAX) return false;
    poppler::set_debug_error_function(ignore_poppler_message, nullptr);
    // The library wants writable bytes that outlive the document.
    std::vector<char> bytes(data.begin(), data.end());
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
    if (!doc || doc->is_locked()) return false;
    for (int i = 0; i < doc->pages(); ++i) {
        std::unique_ptr<poppler::page> page(doc->create_page(i));
        if (!page) continue;
        const poppler::byte_array text = page->text().to_utf8();
        if (!sink(std::string_view(text.data(), text.size()))) return false;
    }
    return true;
}

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// The entry's first bytes; nothing when it cannot be opened or read.
std::optional<std::string> read_entry(zip_t* archive, zip_uint64_t index) {
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive, index, 0));
    if (!file) return std::nullopt;
    std::string bytes;
    char buffer[65536];
    while (bytes.size() < max_entry_bytes) {
        const zip_uint64_t want = std::min<zip_uint64_t>(sizeof buffer, max_entry_bytes - bytes.size());
        const zip_int64_t n = zip_fread(file.get(), buffer, want);
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

bool read_archive(DocumentKind kind, std::string_view data, const PieceSink& sink) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(data.data(), data.size(), 0, &error);
    if (source == nullptr) return false;
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(source);
        return false;
    }
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* name = zip_get_name(archive.get(), index, 0);
        if (name == nullptr || !is_wanted_entry(kind, name)) continue;
        const auto bytes = read_entry(archive.get(), index);
        if (bytes && !sink(*bytes)) return false;
    }
    return true;
}

}  // namespace

bool read_document(DocumentKind kind, std::string_view data, const PieceSink& sink) {
    if (kind == DocumentKind::pdf) return read_pdf(data, sink);
    return read_archive(kind, data, sink);
}

}  // namespace tw::content::extractor
