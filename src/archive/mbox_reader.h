#pragma once
// Reading an mbox file message by message (mboxrd): a line that begins with
// "From " after an empty line (or first in the file) starts a message and is
// not kept; one ">" is taken off lines of ">"s and "From "; line ends become
// LF. Memory stays bounded whatever the file holds: a line is examined by
// its first bytes only and a message over the size cap is dropped as it
// arrives and reported as oversized.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace tw::archive {

// The largest message an import takes from an mbox or an eml file.
inline constexpr std::size_t max_imported_message_bytes = std::size_t{256} << 20;

struct MboxLimits {
    std::size_t max_message_bytes = max_imported_message_bytes;
    // How much of one line is held to look at; the rest of a longer line is
    // passed through (or dropped) without being held. A quoted "From " line
    // is recognised when its ">"s and "From " fit in this head.
    std::size_t max_line_bytes = std::size_t{1} << 20;
};

struct MboxMessage {
    std::string bytes;          // empty when oversized
    bool oversized = false;     // over the cap: its bytes were dropped
    std::uint64_t number = 0;   // 1 for the first message of the file
    std::uint64_t file_bytes = 0;  // bytes of the file read when it was complete
};

// Receives each message; may take its bytes. An exception stops the reading
// and leaves it unchanged.
using MboxHandler = std::function<void(MboxMessage&)>;

// Splits fed bytes into messages; the file reading is read_mbox's.
class MboxSplitter {
public:
    MboxSplitter(MboxHandler handler, MboxLimits limits = {});

    // Takes the next bytes of the file; `file_bytes` is how many have been
    // read so far, for the messages completed in them.
    void feed(std::string_view bytes, std::uint64_t file_bytes);
    // Ends the file: hands over the last message.
    void finish(std::uint64_t file_bytes);

private:
    void take_line_end();
    void take_line_head(std::string_view head, bool complete);
    void pass_line_rest(std::string_view rest);
    void append(std::string_view bytes);
    void emit();

    MboxHandler handler_;
    MboxLimits limits_;
    std::string line_;         // the head of the current line, up to the cap
    bool line_passed_ = false;  // the head was examined; the rest streams by
    bool rest_to_message_ = false;
    bool pending_cr_ = false;  // a CR that ends a streamed piece, kept back
    bool previous_empty_ = true;
    bool in_message_ = false;
    bool oversized_ = false;
    std::string message_;
    std::uint64_t messages_ = 0;
    std::uint64_t file_bytes_ = 0;
};

// Reads the file through a 1 MiB buffer and hands each message to `handler`.
// `between_reads` runs after every buffer read (a job checks its cancel flag
// there; an exception stops the reading). Throws the handler's errors and
// FileError when the file cannot be opened or read.
void read_mbox(const std::filesystem::path& path, const MboxHandler& handler,
               const std::function<void()>& between_reads = {}, MboxLimits limits = {});

}  // namespace tw::archive
