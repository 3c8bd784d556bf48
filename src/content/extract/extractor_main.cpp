// tanglewick-extract: reads one document from its standard input and writes
// its raw text to its standard output in the extractor's output form.
//   tanglewick-extract pdf|docx|xlsx|pptx|opendocument
// Exit status 0: the document was read (the output may hold no piece);
// 1: it could not be read or the output could not be written; 2: misuse.
// The mail client starts it under resource limits, with no environment and
// no open files besides the three standard ones.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "content/extract/document_reading.h"
#include "content/extract/extractor_protocol.h"

namespace {

using namespace tw::content::extractor;

bool write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool read_all_input(std::string& out) {
    struct stat info {};
    if (::fstat(STDIN_FILENO, &info) == 0 && S_ISREG(info.st_mode)) out.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

bool write_piece(std::string_view piece) { return write_all(piece_prefix(piece.size())) && write_all(piece); }

}  // namespace

int main(int argc, char** argv) {
    const auto kind = argc == 2 ? kind_of_argument(argv[1]) : std::nullopt;
    if (!kind) return 2;
    try {
        std::string input;
        if (!read_all_input(input) || !write_all(output_header)) return 1;
        if (!read_document(*kind, input, write_piece)) return 1;
        return write_all(output_end) ? 0 : 1;
    } catch (...) {
        // Out of memory under the address-space limit, most likely.
        return 1;
    }
}
