// mbox both ways: the mboxrd quoting of "From " lines, the separator and
// status lines, the reader's splitting, its bounded lines and message cap,
// and the flags that status lines carry.
#include <gtest/gtest.h>

#include <random>

#include "archive/mbox_flags.h"
#include "archive/mbox_reader.h"
#include "archive/mbox_writer.h"
#include "archive/private_file.h"
#include "archive/backup_fixture.h"
#include "support/temp_dir.h"

namespace tw::archive {
namespace {

using test::put_file;

// Splits `file` fed in pieces of `piece` bytes.
std::vector<MboxMessage> split(std::string_view file, std::size_t piece = 1 << 20, MboxLimits limits = {}) {
    // Feeds the file as a reader would, piece by piece, and collects the messages. A small piece
    // makes lines and separators fall across the borders between calls.
    std::vector<MboxMessage> messages;
    // The handler gets a reference it may change, so the message can be moved out instead of
    // copied.
    MboxSplitter splitter([&](MboxMessage& m) { messages.push_back(std::move(m)); }, limits);
    std::uint64_t fed = 0;
    for (std::size_t at = 0; at < file.size(); at += piece) {
        const std::string_view part = file.substr(at, piece);
        // The count includes the piece about to be fed, so a message found in it is stamped with
        // the bytes read up to the end of that piece.
        fed += part.size();
        splitter.feed(part, fed);
    }
    // The last message has no separator after it, so it is complete only when finish() says that
    // the file has ended.
    splitter.finish(fed);
    return messages;
}

std::vector<std::string> bodies(const std::vector<MboxMessage>& messages) {
    std::vector<std::string> out;
    for (const auto& m : messages) out.push_back(m.bytes);
    return out;
}

// The rule is that a line of any number of ">" followed by "From " gains one ">" when written and
// loses one when read. "From me" becomes ">From me" and comes back as "From me", while "Fromage"
// and " From x" stay as they are.
TEST(MboxQuoting, FromLinesBothWays) {
    struct Case {
        std::string line;
        std::string written;
    };
    const std::vector<Case> cases = {
        {"From me", ">From me"},
        {"From ", ">From "},
        {">From x", ">>From x"},
        {">>>From x", ">>>>From x"},
        {"From", "From"},
        {"Fromage", "Fromage"},
        {">Fromage", ">Fromage"},
        {" From x", " From x"},
        {"from x", "from x"},
        {"FROM x", "FROM x"},
        {">", ">"},
        {">> From x", ">> From x"},
        {"x From y", "x From y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // After an empty line, where an unquoted "From " would split the message.
        const std::string raw = "Subject: s\r\n\r\nbefore\r\n\r\n" + c.line + "\r\nafter\r\n";
        const std::string block = write_mbox_message("a@example.test", 0, raw, true, false);
        // The line is searched for together with its neighbours, so an extra or missing ">" in
        // front of it would not match.
        EXPECT_NE(block.find("\n\n" + c.written + "\nafter\n"), std::string::npos) << block;
        const auto messages = split(block);
        ASSERT_EQ(messages.size(), 1u);
        // The separator line is gone and the quoting undone, but the status lines remain part of
        // the message. The two line ends after "after\n" are the empty lines the writer puts
        // behind each message.
        EXPECT_EQ(messages[0].bytes, "X-Mozilla-Status: 0001\nStatus: RO\nSubject: s\n\nbefore\n\n" + c.line +
                                         "\nafter\n\n\n");
    }
}

TEST(MboxWriter, SeparatorAndStatusLines) {
    struct Case {
        std::string sender;
        bool seen, flagged;
        std::string head;
    };
    const std::int64_t date = 1796638560;  // 2026-12-07 10:16 UTC, a Monday
    // The number is a sum of bits: 1 for seen and 4 for flagged, so both give 0005. Status says RO
    // for a seen message and O otherwise. White space and control characters are taken out of the
    // sender, so "a b\r\n@x\x01y" becomes "ab@xy". If nothing remains, as with the tab and
    // no-break space, the name is MAILER-DAEMON.
    const std::vector<Case> cases = {
        {"a@example.test", true, true, "From a@example.test Mon Dec  7 10:16:00 2026\nX-Mozilla-Status: 0005\nStatus: RO\n"},
        {"a@example.test", false, false, "From a@example.test Mon Dec  7 10:16:00 2026\nX-Mozilla-Status: 0000\nStatus: O\n"},
        {"a@example.test", false, true, "From a@example.test Mon Dec  7 10:16:00 2026\nX-Mozilla-Status: 0004\nStatus: O\n"},
        {"", true, false, "From MAILER-DAEMON Mon Dec  7 10:16:00 2026\nX-Mozilla-Status: 0001\nStatus: RO\n"},
        {" \t\u00a0", true, false, "From MAILER-DAEMON Mon Dec  7 10:16:00 2026\nX-Mozilla-Status: 0001\nStatus: RO\n"},
        {"a b\r\n@x\x01y", true, false, "From ab@xy Mon Dec  7 10:16:00 2026\nX-Mozilla-Status: 0001\nStatus: RO\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sender);
        EXPECT_EQ(write_mbox_message(c.sender, date, "S: x\n", c.seen, c.flagged), c.head + "S: x\n\n\n");
    }
    EXPECT_EQ(mbox_separator_line("a", 0), "From a Thu Jan  1 00:00:00 1970\n");
    // A time too large for a calendar date falls back to the start of 1970, so the separator is
    // still well formed.
    EXPECT_EQ(mbox_separator_line("a", std::numeric_limits<std::int64_t>::max()), "From a Thu Jan  1 00:00:00 1970\n");
}

TEST(MboxWriter, LineEndsBecomeLfAndTrailingEmptyLinesAreCut) {
    const std::string head = "From a Thu Jan  1 00:00:00 1970\nX-Mozilla-Status: 0001\nStatus: RO\n";
    // CRLF becomes LF, the empty lines at the end are cut, and two are added: "body\r\n\r\n\r\n"
    // ends as "body\n\n\n". The reader needs an empty line before the next separator.
    EXPECT_EQ(write_mbox_message("a", 0, "A: 1\r\n\r\nbody\r\n\r\n\r\n", true, false), head + "A: 1\n\nbody\n\n\n");
    EXPECT_EQ(write_mbox_message("a", 0, "A: 1\n\nno final line end", true, false), head + "A: 1\n\nno final line end\n\n\n");
    // An empty message has no last line to end, so just the two added line ends follow the status
    // lines.
    EXPECT_EQ(write_mbox_message("a", 0, "", true, false), head + "\n\n");
    // A CR is dropped only as part of a CRLF. The one inside the line belongs to the text and
    // stays.
    EXPECT_EQ(write_mbox_message("a", 0, "bare\rCR\r\n", true, false), head + "bare\rCR\n\n\n");
}

TEST(MboxReader, RoundTripKeepsCountFlagsAndBytes) {
    const std::vector<std::string> raws = {
        "Subject: one\r\n\r\nFrom the start\r\n>From quoted\r\n",
        "Subject: two\n\nlf only\n\n\n",
        "Subject: three\r\n\r\n",
        "Subject: four\r\n\r\nends without line end",
    };
    std::string file;
    // The index chooses the flags so that the four messages cover each combination: 0 is seen, 1
    // has neither, 2 has both and 3 is flagged.
    for (std::size_t i = 0; i < raws.size(); ++i) file += write_mbox_message("s@x", 0, raws[i], i % 2 == 0, i >= 2);
    // With one byte at a time each border inside a separator or a quoted line is met. Seven bytes
    // put the borders in shifting places, and the last size feeds the file whole.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
        SCOPED_TRACE(piece);
        auto messages = split(file, piece);
        ASSERT_EQ(messages.size(), raws.size());
        for (std::size_t i = 0; i < raws.size(); ++i) {
            // This call also cuts the empty lines at the end of bytes, so it must come before the
            // comparison below.
            const MboxFlags flags = mbox_message_flags(messages[i].bytes);
            EXPECT_EQ(flags, (MboxFlags{i % 2 == 0, i >= 2, false}));
            EXPECT_EQ(messages[i].number, i + 1);
            // Works out what remains after writing and reading: no CR, one line end at the close,
            // and one added if there was none. "Subject: three\r\n\r\n" thus ends up as "Subject:
            // three\n".
            std::string expected = raws[i];
            std::erase(expected, '\r');
            while (expected.ends_with("\n\n")) expected.pop_back();
            if (!expected.ends_with('\n')) expected += '\n';
            const std::string status = i % 2 == 0 ? (i >= 2 ? "0005\nStatus: RO\n" : "0001\nStatus: RO\n")
                                                  : (i >= 2 ? "0004\nStatus: O\n" : "0000\nStatus: O\n");
            EXPECT_EQ(messages[i].bytes, "X-Mozilla-Status: " + status + expected);
        }
    }
}

TEST(MboxReader, SeparatorsOnlyAfterAnEmptyLineOrFirst) {
    const std::string file =
        "ignored before the first separator\n"
        "\n"
        "From a Mon Dec  7 10:16:00 2026\r\n"
        "Subject: 1\n"
        "From b inside the header block\n"
        "\n"
        "From c after an empty line\n"
        "Subject: 2\n"
        "\n"
        "From \n"  // five bytes: a separator too
        "Subject: 3\n"
        "\n"
        "From\n"  // four bytes: a body line
        ">>From d\n";
    // "From b" follows a header line and so stays text, while "From c" follows an empty line and
    // starts a message. The separator itself is dropped, but the empty line before it still
    // belongs to the earlier message. ">>From d" loses one ">".
    EXPECT_EQ(bodies(split(file)), (std::vector<std::string>{"Subject: 1\nFrom b inside the header block\n\n",
                                                             "Subject: 2\n\n",
                                                             "Subject: 3\n\nFrom\n>From d\n"}));
    // "From x" comes right after a line of text, so no message ever begins and the whole input is
    // ignored.
    EXPECT_TRUE(split("no separator at all\nFrom x\n").empty());
    EXPECT_TRUE(split("").empty());
    // An empty first line does not prevent a separator, and a last line without a line feed is
    // given one.
    EXPECT_EQ(bodies(split("\nFrom x\nbody")), (std::vector<std::string>{"body\n"}));
}

TEST(MboxReader, SameMessagesWhateverThePieces) {
    // A fixed seed makes the same file in each run, so a failure can be repeated.
    std::mt19937_64 random(7);
    // Some of the ten pieces of text are not whole lines: "\r" joins whatever comes next, so with
    // "\n" it makes an empty line, and before "From x y\n" it stops that line from being a
    // separator.
    std::string file;
    const char* lines[] = {"From x y\n", "\n",     ">From z\r\n", "Subject: a\r\n",      "\r\n",
                           "text\n",    "\r",     "From\n",      ">>From zzzzzzzzz\r\n", "From a long separator\n"};
    for (int i = 0; i < 4000; ++i) file += lines[random() % 10];
    MboxLimits small;
    small.max_line_bytes = 8;  // longer lines pass through unheld
    const auto whole = bodies(split(file, 1 << 20));
    const auto whole_small = bodies(split(file, 1 << 20, small));
    // The line limit may change how much is held in memory but not what comes out.
    EXPECT_EQ(whole, whole_small);
    // Sizes below, at and just above the five bytes of "From " cut that prefix in different
    // places.
    for (const std::size_t piece : {1u, 2u, 3u, 5u, 6u, 64u, 1000u}) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(bodies(split(file, piece)), whole);
        EXPECT_EQ(bodies(split(file, piece, small)), whole);
    }
}

TEST(MboxReader, LongLinesAreStreamedNotHeld) {
    // The first number caps a message, here at 1 MiB so that it plays no part, and the second
    // holds lines to 64 bytes.
    const MboxLimits limits{1 << 20, 64};
    const std::string long_line(10'000, 'x');
    const std::string long_quoted = ">From " + std::string(10'000, 'q');
    // The three long lines each need a decision from their beginning: the plain one loses its CR
    // at the end, the quoted one its first ">", and the separator must vanish whole, although it
    // is far longer than the limit.
    const std::string file = "From a\nS: 1\n\n" + long_line + "\r\n" + long_quoted + "\r\n\nFrom " +
                             std::string(10'000, 's') + "\nS: 2\n";
    // 63 and 64 bytes put the end of a piece just below and exactly at the line limit.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{1} << 20}) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(bodies(split(file, piece, limits)),
                  (std::vector<std::string>{"S: 1\n\n" + long_line + "\n" + long_quoted.substr(1) + "\n\n", "S: 2\n"}));
    }
    // A file without a single line feed gives no message and holds nothing.
    EXPECT_TRUE(split(std::string(3 << 20, 'z'), 1 << 20, limits).empty());
}

TEST(MboxReader, OversizedMessagesAreReportedAndSkipped) {
    // Messages are capped at 100 bytes, which the 300 "y" exceed. The line limit is large enough
    // to stay out of the way.
    const MboxLimits limits{100, 1 << 20};
    const std::string file = "From a\nsmall one\n\nFrom b\n" + std::string(300, 'y') + "\n\nFrom c\nsmall two\n";
    const auto messages = split(file, 1 << 20, limits);
    // The oversized message is still handed over, marked and without its bytes, so a caller can
    // count it. Reading then goes on normally at the next separator.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].bytes, "small one\n\n");
    EXPECT_TRUE(messages[1].oversized);
    EXPECT_TRUE(messages[1].bytes.empty());
    EXPECT_FALSE(messages[2].oversized);
    EXPECT_EQ(messages[2].bytes, "small two\n");
}

TEST(MboxReader, ReadsFilesAndStopsWhereTheCallerSays) {
    tw::test::TempDir dir;
    std::string file;
    for (int i = 0; i < 3; ++i) file += write_mbox_message("s@x", 0, "Subject: " + std::to_string(i) + "\n", true, false);
    put_file(dir / "box", file);

    std::vector<std::uint64_t> progress;
    read_mbox(dir / "box", [&](MboxMessage& m) { progress.push_back(m.file_bytes); });
    // Each message carries the bytes read so far, not its own position. This small file arrives in
    // one read, so the three messages show its full size.
    EXPECT_EQ(progress, (std::vector<std::uint64_t>(3, file.size())));

    int seen = 0;
    // An error thrown by the handler comes out of read_mbox and ends the reading, so the third
    // message is never handed over.
    EXPECT_THROW(read_mbox(dir / "box",
                           [&](MboxMessage&) {
                               if (++seen == 2) throw Error("stop");
                           }),
                 Error);
    EXPECT_EQ(seen, 2);
    int handled = 0;
    try {
        // The third argument is called during reading and may throw to stop it. It runs before the
        // first message is handed over, so handled stays 0.
        read_mbox(dir / "box", [&](MboxMessage&) { ++handled; }, [] { throw Error("Cancelled"); });
        FAIL();
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "Cancelled");
    }
    EXPECT_EQ(handled, 0);
    EXPECT_THROW(read_mbox(dir / "absent", [](MboxMessage&) {}), FileError);
    EXPECT_THROW(read_mbox(dir.path(), [](MboxMessage&) {}), FileError);  // a directory cannot be read
}

TEST(MboxFlagsTable, StatusLinesGiveTheFlags) {
    struct Case {
        std::string message;
        MboxFlags flags;
    };
    // X-Mozilla-Status decides when it holds a hex number: bits 1, 4 and 8 give the three flags in
    // order, so 0009 sets the first and third. Status counts when that number is missing or
    // unreadable, as with "zz". With neither line the message is taken as seen. Names match in any
    // case, and a line without a colon is no header.
    const std::vector<Case> cases = {
        {"X-Mozilla-Status: 0008\nStatus: RO\n\nb\n", {false, false, true}},
        {"X-Mozilla-Status: 0009\n\nb\n", {true, false, true}},
        {"X-Mozilla-Status: 0005\n\nb\n", {true, true, false}},
        {"X-Mozilla-Status: 0000\nStatus: RO\n\nb\n", {false, false, false}},
        {"x-mozilla-status:   +0001  \n\nb\n", {true, false, false}},
        {"X-Mozilla-Status: 1FFFF\n\nb\n", {true, true, true}},
        {"X-Mozilla-Status: zz\nStatus: O\n\nb\n", {false, false, false}},
        {"X-Mozilla-Status: 100000000\nStatus: O\n\nb\n", {false, false, false}},
        {"X-Mozilla-Status:\nStatus: RO\n\nb\n", {true, false, false}},
        {"Status: O\n\nb\n", {false, false, false}},
        {"STATUS: OR\n\nb\n", {true, false, false}},
        {"Subject: x\n\nb\n", {true, false, false}},
        {"Subject: x\n\nX-Mozilla-Status: 0008\nStatus: O\n", {true, false, false}},  // body lines do not count
        {"X-Mozilla-Status 0008\n\nb\n", {true, false, false}},
    };
    // Taken by value because mbox_message_flags changes the message it is given.
    for (Case c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(mbox_message_flags(c.message), c.flags);
    }
}

TEST(MboxFlagsTable, TrailingEmptyLinesAreCutToOne) {
    std::string message = "S: x\n\nbody\n\n\n";
    // Called here for its effect on the text, so the flags it returns are ignored. The empty line
    // between header and body must survive, since the cut applies just to the end.
    mbox_message_flags(message);
    EXPECT_EQ(message, "S: x\n\nbody\n");
    std::string empty;
    mbox_message_flags(empty);
    // An empty message stays empty; no line end is added to it.
    EXPECT_EQ(empty, "");
}

}  // namespace
}  // namespace tw::archive
