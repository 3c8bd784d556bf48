// The reading of the Host's event stream, piece by piece.
#include "viewer/sse_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw::viewer {
namespace {

// A plain pair with comparison and printing, so that whole lists of frames can be compared in one
// assertion.
struct Frame {
    std::string event;
    std::string data;
    bool operator==(const Frame&) const = default;
};

// Found by gtest through the argument's namespace; without it a failed comparison would print the
// frames as raw bytes.
std::ostream& operator<<(std::ostream& out, const Frame& frame) {
    return out << "{" << frame.event << ": " << frame.data << "}";
}

struct Case {
    const char* name;
    std::vector<std::string> pieces;  // fed one after another
    std::vector<Frame> frames;        // taken out, in order
    std::string rest;                 // what waits for more
};

TEST(SseParser, ReadsFramesAcrossPieces) {
    const std::string e_acute = "\xC3\xA9";
    // Where a hex escape is followed by a letter such as b, the literal is split in two, since b
    // would otherwise be read as another hex digit. Frames without a data line yield nothing,
    // while an empty data line yields a frame with empty data.
    const Case cases[] = {
        {"one frame", {"event: mail-changed\ndata: {\"account_id\": 3}\n\n"},
         {{"mail-changed", "{\"account_id\": 3}"}}, ""},
        {"CRLF line ends", {"event: mail-changed\r\ndata: {\"account_id\": 3}\r\n\r\n"},
         {{"mail-changed", "{\"account_id\": 3}"}}, ""},
        {"CR and LF in two pieces", {"event: a\r\ndata: x\r", "\n\r", "\n"}, {{"a", "x"}}, ""},
        {"no name is message", {"data: x\n\n"}, {{"message", "x"}}, ""},
        {"name trimmed", {"event:  sync-status \t\ndata:x\n\n"}, {{"sync-status", "x"}}, ""},
        {"comments only: dropped", {": keep-alive\n\n"}, {}, ""},
        {"comments and other fields skipped", {": hi\nid: 7\nretry: 10\nevent: a\ndata: x\n\n"}, {{"a", "x"}}, ""},
        {"two data lines", {"data: a\ndata: b\n\n"}, {{"message", "a\nb"}}, ""},
        {"one blank after the colon or none", {"data:a\ndata: a\ndata:  a\n\n"}, {{"message", "a\na\n a"}}, ""},
        {"empty data line", {"data:\n\n"}, {{"message", ""}}, ""},
        {"frame split over pieces", {"event: a\nda", "ta: 1", "\n", "\nevent: b\n"}, {{"a", "1"}}, "event: b\n"},
        {"several frames in one piece", {"data: 1\n\ndata: 2\n\ndata: 3"}, {{"message", "1"}, {"message", "2"}},
         "data: 3"},
        {"a character split across pieces", {"data: caf\xC3", "\xA9\n\n"}, {{"message", "caf" + e_acute}}, ""},
        {"invalid bytes become U+FFFD", {"data: a\xFF" "b\n\n"}, {{"message", "a\xEF\xBF\xBD" "b"}}, ""},
        {"a cut character at a frame's end", {"data: a\xC3\n\n"}, {{"message", "a\xEF\xBF\xBD"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string buffer;
        std::vector<Frame> frames;
        for (const std::string& piece : c.pieces) {
            // The buffer carries what is unfinished from one piece to the next. In the split case
            // the first three pieces give no frame; the fourth completes {a, 1} and leaves "event:
            // b\n" waiting.
            buffer += piece;
            for (SseFrame& frame : parse_sse(buffer)) frames.push_back({frame.event, frame.data});
        }
        EXPECT_EQ(frames, c.frames);
        // Finished frames must be gone from the buffer, or the next call would deliver them again.
        EXPECT_EQ(buffer, c.rest);
    }
}

// A frame that never ends is kept up to the bound and dropped beyond it,
// never delivered in part.
TEST(SseParser, DropsAnUnendedFrameOverTheBound) {
    const std::string head = "data: ";
    // The head is subtracted so that the buffer as a whole, not just the data, has exactly the
    // size of the bound.
    std::string buffer = head + std::string(kMaxUnparsedEventBytes - head.size(), 'x');
    EXPECT_TRUE(parse_sse(buffer).empty());
    EXPECT_EQ(buffer.size(), kMaxUnparsedEventBytes) << "exactly the bound is kept";
    buffer += "\n\n";
    // With its ending the buffer is two bytes over the bound, yet the frame is delivered: the
    // bound applies only to a frame that has not ended.
    ASSERT_EQ(parse_sse(buffer).size(), 1u);

    buffer = head + std::string(kMaxUnparsedEventBytes - head.size(), 'x') + "y";
    EXPECT_TRUE(parse_sse(buffer).empty());
    EXPECT_EQ(buffer, "") << "one byte over is dropped";
    // The rest of the dropped frame arrives as the line "yy", which is no data line and so gives
    // nothing. The blank line after it ends the damage, and the following frame is read as usual.
    buffer += "yy\n\ndata: next\n\n";
    const std::vector<SseFrame> frames = parse_sse(buffer);
    ASSERT_EQ(frames.size(), 1u) << "the dropped frame's tail is no frame";
    EXPECT_EQ(frames[0].data, "next");
}

}  // namespace
}  // namespace tw::viewer
