/*
 * Cuts a stream of bytes into mbox messages, whatever the sizes of the pieces it arrives in.
 * feed() gathers a line until its line feed or the line cap, take_line_head() decides whether it
 * starts a message or belongs to one, and append() collects the text under the message cap. The
 * flags carry a half-read line from one feed() to the next, so finish() must follow the last one
 * to release the final message.
 */
#include "archive/mbox_reader.h"

#include <vector>

#include "archive/mbox_writer.h"
#include "archive/private_file.h"

namespace tw::archive {

MboxSplitter::MboxSplitter(MboxHandler handler, MboxLimits limits)
    : handler_(std::move(handler)), limits_(limits) {}

void MboxSplitter::feed(std::string_view bytes, std::uint64_t file_bytes) {
    file_bytes_ = file_bytes;
    while (!bytes.empty()) {
        const std::size_t lf = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, lf);
        if (line_passed_) {
            pass_line_rest(piece);
        } else if (const std::size_t room = limits_.max_line_bytes - line_.size(); piece.size() <= room) {
            line_ += piece;
        } else {
            line_ += piece.substr(0, room);
            line_passed_ = true;
            take_line_head(line_, false);
            pass_line_rest(piece.substr(room));
        }
        // The line goes on in the next feed(), so its state is kept.
        if (lf == std::string_view::npos) return;
        take_line_end();
        bytes.remove_prefix(lf + 1);
    }
}

void MboxSplitter::finish(std::uint64_t file_bytes) {
    file_bytes_ = file_bytes;
    if (!line_.empty() || line_passed_) take_line_end();  // a last line without a line feed
    if (in_message_) emit();
    in_message_ = false;
}

void MboxSplitter::take_line_end() {
    if (!line_passed_) {
        std::string_view line = line_;
        if (line.ends_with('\r')) line.remove_suffix(1);
        take_line_head(line, true);
        // Set after the head was examined, which needs the state of the line before.
        previous_empty_ = line.empty();
    } else {
        if (rest_to_message_) append("\n");  // a kept-back CR ended the line: dropped
        // A line longer than the cap is not empty, so a "From " line right after it is plain text.
        previous_empty_ = false;
    }
    line_.clear();
    line_passed_ = false;
    rest_to_message_ = false;
    pending_cr_ = false;
}

// Looks at a whole line, or at the first bytes of a line too long to hold.
void MboxSplitter::take_line_head(std::string_view head, bool complete) {
    rest_to_message_ = false;
    if (head.size() > 4 && head.starts_with("From ") && previous_empty_) {
        if (in_message_) emit();
        in_message_ = true;
        return;
    }
    // Text before the first "From " line belongs to no message and is dropped.
    if (!in_message_) return;
    // One level of quoting goes: ">>From " becomes ">From ".
    if (head.starts_with('>') && is_mbox_from_line(head)) head.remove_prefix(1);
    if (complete) {
        append(head);
        append("\n");
        return;
    }
    // The CR may be half of a CR LF split between pieces, so it waits until the next byte is
    // known.
    if (head.ends_with('\r')) {
        head.remove_suffix(1);
        pending_cr_ = true;
    }
    append(head);
    rest_to_message_ = true;
}

void MboxSplitter::pass_line_rest(std::string_view rest) {
    if (!rest_to_message_ || rest.empty()) return;
    // More text followed, so the CR was not part of the line end: "ab\r" then "c" keeps it, "ab\r"
    // then a line feed loses it.
    if (pending_cr_) append("\r");
    pending_cr_ = rest.ends_with('\r');
    if (pending_cr_) rest.remove_suffix(1);
    append(rest);
}

void MboxSplitter::append(std::string_view bytes) {
    if (oversized_) return;
    // A message of exactly the cap is kept; one byte more drops it all, and append() ignores the
    // rest until emit().
    if (message_.size() + bytes.size() > limits_.max_message_bytes) {
        oversized_ = true;
        // The swap gives the memory back, which clear() need not do.
        std::string().swap(message_);
        return;
    }
    message_ += bytes;
}

void MboxSplitter::emit() {
    MboxMessage message;
    message.oversized = oversized_;
    message.bytes = std::move(message_);
    // Oversized messages take a number too, so the numbers follow the order in the file.
    message.number = ++messages_;
    message.file_bytes = file_bytes_;
    // Cleared before the handler runs, so the next message starts empty.
    message_.clear();
    oversized_ = false;
    handler_(message);
}

void read_mbox(const std::filesystem::path& path, const MboxHandler& handler,
               const std::function<void()>& between_reads, MboxLimits limits) {
    const FileHandle file = open_for_reading(path);
    std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
    MboxSplitter splitter(handler, limits);
    std::uint64_t file_bytes = 0;
    for (;;) {
        const std::size_t n = read_some(file, buffer);
        // Also runs after the read that finds the end, before the last message is handed over.
        if (between_reads) between_reads();
        if (n == 0) break;
        file_bytes += n;
        splitter.feed(std::string_view(reinterpret_cast<const char*>(buffer.data()), n), file_bytes);
    }
    splitter.finish(file_bytes);
}

}  // namespace tw::archive
