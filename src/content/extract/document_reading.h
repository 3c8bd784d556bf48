#pragma once
// The extractor program's own work: opening a document with the PDF and ZIP
// libraries and handing on its raw text, piece by piece. Runs only inside
// that program, never in the mail client's process.
#include <functional>
#include <string_view>

#include "content/extract/extractor_protocol.h"

namespace tw::content::extractor {

// Called with each piece; false stops the reading (the output is gone).
using PieceSink = std::function<bool(std::string_view)>;

// Gives `sink` the pieces of `data` read as `kind`: the text of each PDF page
// (UTF-8 from the PDF library), or the bytes of each wanted archive entry in
// the archive's order, at most the first 20,000,000 of each. False when the
// document cannot be opened or the sink stopped the reading.
bool read_document(DocumentKind kind, std::string_view data, const PieceSink& sink);

}  // namespace tw::content::extractor
