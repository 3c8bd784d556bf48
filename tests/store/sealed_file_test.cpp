// Sealed files, Base64 texts, atomic writes and the
// store status: the primitives everything in the store rests on.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/base64.h"
#include "store/file_io.h"
#include "store/sealed_file.h"
#include "store/store_status.h"
#include "store_test_support.h"
#include "support/temp_dir.h"

namespace tw::store {
namespace {

const char* const not_sealed = "not a Tanglewick encrypted file";
const char* const damaged = "This file is damaged or was not made by this Tanglewick";

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string error_of(const GcmKey& key, std::string_view aad, Bytes sealed) {
    return test::error_of([&] { open_sealed_file(key, aad, std::move(sealed)); });
}

class SealedFile : public ::testing::Test {
protected:
    GcmKey key{test::filled_key(0x11)};
    GcmKey other_key{test::filled_key(0x22)};
};

TEST_F(SealedFile, EmptyPlaintextSealsToThirtyTwoBytesAndOpens) {
    Bytes sealed = seal_file(key, file_associated_data, {});
    ASSERT_EQ(sealed.size(), 32u);
    EXPECT_EQ(std::string(sealed.begin(), sealed.begin() + 4), "TGX1");
    EXPECT_TRUE(open_sealed_file(key, file_associated_data, std::move(sealed)).empty());
}

TEST_F(SealedFile, TwoSealingsOfTheSameTextDifferAndBothOpen) {
    const Bytes plain = bytes_of("From: a@example.org\r\n\r\nHello");
    Bytes first = seal_file(key, file_associated_data, plain);
    Bytes second = seal_file(key, file_associated_data, plain);
    EXPECT_EQ(first.size(), plain.size() + 32);
    EXPECT_NE(first, second);
    EXPECT_EQ(open_sealed_file(key, file_associated_data, first), plain);
    EXPECT_EQ(open_sealed_file(key, file_associated_data, second), plain);
}

TEST_F(SealedFile, InputThatIsNotASealedFileIsRefusedAsSuch) {
    Bytes valid = seal_file(key, file_associated_data, bytes_of("x"));
    Bytes lower_magic = valid;
    lower_magic[0] = 't';
    Bytes other_magic = valid;
    other_magic[3] = '2';
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"empty", {}},
        {"31 bytes with the magic", Bytes(valid.begin(), valid.begin() + 31)},
        {"lower-case magic", lower_magic},
        {"another version", other_magic},
        {"plain text", bytes_of("From: someone who wrote a long plain message")},
    };
    for (const auto& [name, input] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(error_of(key, file_associated_data, input), not_sealed);
    }
}

TEST_F(SealedFile, EveryChangedByteAfterTheMagicIsDamage) {
    const Bytes sealed = seal_file(key, message_associated_data(3, 12345), bytes_of("message body"));
    for (std::size_t offset = 4; offset < sealed.size(); ++offset) {
        Bytes changed = sealed;
        changed[offset] ^= 0x01;
        EXPECT_EQ(error_of(key, message_associated_data(3, 12345), changed), damaged) << offset;
    }
}

TEST_F(SealedFile, EveryTruncationIsRefused) {
    const Bytes sealed = seal_file(key, file_associated_data, bytes_of("attachment bytes"));
    for (std::size_t length = 0; length < sealed.size(); ++length) {
        const std::string error = error_of(key, file_associated_data, Bytes(sealed.begin(), sealed.begin() + static_cast<std::ptrdiff_t>(length)));
        EXPECT_EQ(error, length < 32 ? not_sealed : damaged) << length;
    }
}

TEST_F(SealedFile, OpensOnlyWithItsOwnKeyAndAssociatedData) {
    const Bytes sealed = seal_file(key, message_associated_data(3, 12345), bytes_of("message"));
    EXPECT_EQ(message_associated_data(-2, 7), "tgx1:-2:7");
    struct Case {
        const char* name;
        const GcmKey* key;
        std::string aad;
    };
    const std::vector<Case> cases = {
        {"another message", &key, message_associated_data(3, 12346)},
        {"another account", &key, message_associated_data(4, 12345)},
        {"as a staging file", &key, std::string(file_associated_data)},
        {"as the wrapped key", &key, std::string(keys_associated_data)},
        {"another key", &other_key, message_associated_data(3, 12345)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of(*c.key, c.aad, sealed), damaged);
    }
    EXPECT_EQ(open_sealed_file(key, message_associated_data(3, 12345), sealed), bytes_of("message"));
}

TEST_F(SealedFile, OpensInPlaceAndWipesTheBufferWhenTheCheckFails) {
    const std::string aad = message_associated_data(3, 12345);
    Bytes sealed = seal_file(key, aad, bytes_of("message body"));
    const std::span<std::uint8_t> plain = open_sealed_in_place(key, aad, sealed);
    EXPECT_EQ(plain.data(), sealed.data() + 16);
    EXPECT_EQ(Bytes(plain.begin(), plain.end()), bytes_of("message body"));

    Bytes damaged_file = seal_file(key, aad, bytes_of("message body"));
    damaged_file.back() ^= 0x01;
    EXPECT_EQ(test::error_of([&] { open_sealed_in_place(key, aad, damaged_file); }), damaged);
    EXPECT_EQ(damaged_file, Bytes(damaged_file.size(), 0));
}

// Lengths around the piece boundaries: the header shares the first piece,
// the tag the last.
TEST_F(SealedFile, SealingInPiecesGivesAFileThatOpensAndPiecesNoLargerThanThePieceSize) {
    const std::size_t p = sealed_piece_size;
    for (const std::size_t length : {std::size_t{0}, std::size_t{1}, p - 33, p - 32, p - 31, p - 16, p, p + 1,
                                     2 * p - 32, 2 * p - 16, 3 * p + 5}) {
        SCOPED_TRACE(length);
        Bytes plain(length);
        for (std::size_t i = 0; i < length; ++i) plain[i] = static_cast<std::uint8_t>(i * 131 + length);
        Bytes joined;
        std::size_t pieces = 0;
        seal_in_pieces(key, message_associated_data(1, 2), plain, [&](std::span<const std::uint8_t> piece) {
            EXPECT_LE(piece.size(), p);
            EXPECT_FALSE(piece.empty());
            joined.insert(joined.end(), piece.begin(), piece.end());
            ++pieces;
        });
        EXPECT_EQ(joined.size(), length + sealed_overhead);
        EXPECT_EQ(pieces, (length + sealed_overhead + p - 1) / p);
        EXPECT_EQ(std::string(joined.begin(), joined.begin() + 4), "TGX1");
        EXPECT_EQ(open_sealed_file(key, message_associated_data(1, 2), joined), plain);
        EXPECT_EQ(error_of(key, message_associated_data(1, 3), joined), damaged);
    }
}

TEST(Base64, EncodesWithPaddingAndDecodesOnlyCanonicalText) {
    const std::vector<std::pair<std::string, std::string>> round_trips = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {std::string("\xfb\xff\xbf", 3), "+/+/"},
    };
    for (const auto& [plain, text] : round_trips) {
        SCOPED_TRACE(text);
        EXPECT_EQ(base64_encode(bytes_of(plain)), text);
        EXPECT_EQ(base64_decode(text), bytes_of(plain));
    }
    for (const char* bad : {"Zg", "Zg=", "Zh==", "Zm9=", "Z===", "Zg==Zg==", "Zm9v\n", "Zm-v",
                            "Zm_v", " Zm9v", "Zm9v====", "=Zm9"}) {
        EXPECT_FALSE(base64_decode(bad)) << bad;
    }
}

TEST(WriteFileAtomic, CreatesMissingFoldersOwnerOnlyAndLeavesNoTemporaryFile) {
    test::TempDir dir;
    const auto target = dir / "a" / "b" / "keys.json";
    write_file_atomic(target, std::string_view("{}"));
    EXPECT_EQ(test::read_text(target), "{}");
    EXPECT_EQ(test::mode_of(dir / "a"), 0700u);
    EXPECT_EQ(test::mode_of(dir / "a" / "b"), 0700u);
    EXPECT_FALSE(std::filesystem::exists(temporary_path_for(target)));
    write_file_atomic(target, std::string_view("{\"new\":1}"));
    EXPECT_EQ(test::read_text(target), "{\"new\":1}");
}

TEST(WriteFileAtomic, TargetsDifferingInTheirExtensionHaveTheirOwnTemporaryFile) {
    test::TempDir dir;
    EXPECT_NE(temporary_path_for(dir / "a.pdf"), temporary_path_for(dir / "a.doc"));
    EXPECT_NE(temporary_path_for(dir / "a"), temporary_path_for(dir / "a.tmp"));
    // A temporary file left by a failed write of one target does not disturb the other.
    test::write_text(temporary_path_for(dir / "a.pdf"), "stale half-written pdf");
    write_file_atomic(dir / "a.doc", std::string_view("doc"));
    write_file_atomic(dir / "a.pdf", std::string_view("pdf"));
    EXPECT_EQ(test::read_text(dir / "a.doc"), "doc");
    EXPECT_EQ(test::read_text(dir / "a.pdf"), "pdf");
}

TEST(WriteFileAtomic, AFailedWriteKeepsTheOldContentAndSaysWhy) {
    test::TempDir dir;
    const auto target = dir / "store.json";
    test::write_text(target, "old");
    std::filesystem::create_directory(temporary_path_for(target));  // the write cannot open it
    try {
        write_file_atomic(target, std::string_view("new"));
        ADD_FAILURE() << "wrote";
    } catch (const Error& error) {
        EXPECT_STREQ(error.message(), "Is a directory");
    }
    EXPECT_EQ(test::read_text(target), "old");
}

TEST(WriteFileRenamed, ContentHandedOverInPiecesIsWrittenWhole) {
    test::TempDir dir;
    const auto target = dir / "new" / "folder" / "5.tgx";
    write_file_renamed(target, [](const ByteSink& sink) {
        for (const std::string_view piece : {"first ", "", "second ", "third"})
            sink(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()));
    });
    EXPECT_EQ(test::read_text(target), "first second third");
    EXPECT_EQ(test::mode_of(dir / "new"), 0700u);
    EXPECT_FALSE(std::filesystem::exists(temporary_path_for(target)));
}

TEST(WriteFileRenamed, AProducerThatFailsHalfwayLeavesTheOldContent) {
    test::TempDir dir;
    const auto target = dir / "5.tgx";
    test::write_text(target, "old");
    const std::string error = test::error_of([&] {
        write_file_renamed(target, [](const ByteSink& sink) {
            sink(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("half"), 4));
            throw Error("The disk went away");
        });
    });
    EXPECT_EQ(error, "The disk went away");
    EXPECT_EQ(test::read_text(target), "old");
}

TEST(StoreStatus, ReadsOnUntilSetAndThenTheTextSet) {
    EXPECT_EQ(store_status(), "on");
    set_store_status("encrypting 44%");
    EXPECT_EQ(store_status(), "encrypting 44%");
    set_store_status("");
    EXPECT_EQ(store_status(), "on");
}

}  // namespace
}  // namespace tw::store
