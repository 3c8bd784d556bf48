// The recovery key's text (generation, check characters, tolerant reading)
// and the key file that keeps the store key sealed under it.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/hex.h"
#include "store/key_files.h"
#include "store/recovery_key.h"
#include "store_test_support.h"
#include "support/temp_dir.h"

namespace tw::store {
namespace {

const char* const typo = "That recovery key has a typo. Check each character against the one you saved.";
const char* const wrong_count = "A recovery key has 28 letters and numbers, in seven groups of four.";

// Values 0 to 25 in order: holds 0 and 1, which people type as O, I and L.
const std::string known_data = "0123456789ABCDEFGHJKMNPQRS";
// The last group holds the data characters R and S and then the two check characters, Q9.
const std::string known_key = "0123-4567-89AB-CDEF-GHJK-MNPQ-RSQ9";

// Returns an empty string when the text is accepted, so a comparison with the typo message also
// fails for a key that was wrongly let through.
std::string parse_error(const std::string& typed) {
    return test::error_of([&] { parse_recovery_key(typed); });
}

std::string without_hyphens(const std::string& shown) {
    std::string out;
    for (char c : shown)
        if (c != '-') out.push_back(c);
    return out;
}

TEST(RecoveryKey, GeneratedKeysHaveTheShownFormAndReadBackToTheirData) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string key = generate_recovery_key();
        // 28 characters in seven groups with six hyphens between them make 34.
        ASSERT_EQ(key.size(), 34u) << key;
        for (std::size_t at = 0; at < key.size(); ++at) {
            // Each group and its hyphen span five places, so hyphens stand at 4, 9, 14 and so on
            // up to 29.
            if (at % 5 == 4) EXPECT_EQ(key[at], '-') << key;
            else EXPECT_NE(recovery_alphabet.find(key[at]), std::string_view::npos) << key;
        }
        const std::string data = parse_recovery_key(key);
        // Parsing drops the check characters and formatting works them out again, so equality
        // covers both directions.
        EXPECT_EQ(format_recovery_key(data), key);
        seen.insert(key);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(RecoveryKey, GeneratedKeysUseTheWholeAlphabetInEveryPlace) {
    // A bit-extraction fault shows as a place stuck on few characters.
    std::vector<std::set<char>> per_place(recovery_data_length);
    for (int i = 0; i < 2000; ++i) {
        const std::string data = parse_recovery_key(generate_recovery_key());
        for (std::size_t p = 0; p < data.size(); ++p) per_place[p].insert(data[p]);
    }
    // The chance that a sound generator misses a given character at a given place in 2000 keys is
    // (31/32)^2000, below 1 in 10^27, so a failure here is not bad luck.
    for (std::size_t p = 0; p < per_place.size(); ++p) EXPECT_EQ(per_place[p].size(), 32u) << p;
}

TEST(RecoveryKey, CheckCharactersAreTheWeightedSumModulo1021) {
    // Each value is multiplied by its place, counted from 1, and the sum modulo 1021 is written as
    // two base-32 digits. For known_data, 5850 leaves 745, which is 23 x 32 + 9, hence Q and 9.
    // The modulus is below 32 x 32 = 1024, so two characters are enough.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {std::string(26, '0'), "00"},
        {"1" + std::string(25, '0'), "01"},                 // 1 x 1
        {std::string(25, '0') + "1", "0T"},                 // 26 x 1 = 26
        {std::string(26, 'Z'), "MZ"},                       // 31 x 351 = 10881 -> 671
        {known_data, "Q9"},                                 // 5850 -> 745
        {std::string(25, '0') + "U", "00"},                 // outside the alphabet counts 0
    };
    for (const auto& [data, check] : cases) {
        SCOPED_TRACE(data);
        EXPECT_EQ(recovery_check_chars(data), check);
    }
    EXPECT_EQ(format_recovery_key(known_data), known_key);
}

TEST(RecoveryKey, TypedVariantsOfOneKeyReadAlike) {
    const std::vector<std::string> variants = {
        known_key,
        "0123-4567-89ab-cdef-ghjk-mnpq-rsq9",
        "0123 4567 89AB CDEF GHJK MNPQ RSQ9",
        without_hyphens(known_key),
        "0123-4567\n89AB-CDEF\r\nGHJK\tMNPQ-RSQ9\n",
        "O123-4567-89AB-CDEF-GHJK-MNPQ-RSQ9",
        "oI23-4567-89AB-CDEF-GHJK-MNPQ-RSQ9",
        "0L23-4567-89AB-CDEF-GHJK-MNPQ-RSQ9",
        "0l23-4567-89ab-cdef-ghjk-mnpq-rsq9",
        " -- 0123-4567-89AB-CDEF-GHJK-MNPQ-RSQ9 -- ",
    };
    for (const auto& typed : variants) {
        SCOPED_TRACE(typed);
        EXPECT_EQ(parse_recovery_key(typed), known_data);
    }
}

TEST(RecoveryKey, EverySingleCharacterSubstitutionIsATypo) {
    const std::string plain = without_hyphens(generate_recovery_key());
    // All 28 places are tried, check characters included. A changed data character moves the sum
    // by at most 26 x 31 = 806, which is less than 1021, so the remainder must change.
    for (std::size_t place = 0; place < plain.size(); ++place) {
        for (char replacement : recovery_alphabet) {
            // Putting the same character back would leave the key valid.
            if (replacement == plain[place]) continue;
            std::string typed = plain;
            typed[place] = replacement;
            ASSERT_EQ(parse_error(typed), typo) << "place " << place << " -> " << replacement;
        }
    }
}

TEST(RecoveryKey, SwappedNeighboursAreATypo) {
    // Swapping neighbours changes the sum by the difference of their values, so two equal
    // neighbours would go unnoticed. In known_data each value is one more than the last, while a
    // generated key could contain equal neighbours and fail now and then.
    const std::string plain = without_hyphens(format_recovery_key(known_data));
    // The loop stays within the data characters; swapped check characters are a case in the next
    // test.
    for (std::size_t place = 0; place + 1 < recovery_data_length; ++place) {
        std::string typed = plain;
        std::swap(typed[place], typed[place + 1]);
        EXPECT_EQ(parse_error(typed), typo) << place;
    }
}

TEST(RecoveryKey, WrongCountsAndForeignCharactersAreRefusedWithoutEchoingTheText) {
    const std::string plain = without_hyphens(known_key);
    const std::vector<std::pair<std::string, const char*>> cases = {
        {"", wrong_count},
        {"----", wrong_count},
        {plain.substr(1), wrong_count},
        {plain + "0", wrong_count},
        {"0123-4567-89AB-CDEF-GHJK-MNPQ-RSQ", wrong_count},
        {"U123-4567-89AB-CDEF-GHJK-MNPQ-RSQ9", typo},
        {"0123,4567-89AB-CDEF-GHJK-MNPQ-RSQ9", typo},
        {"\xc3\x89" "123-4567-89AB-CDEF-GHJK-MNPQ-RSQ9", typo},  // an accented letter
        {"0123_4567", typo},                                  // a foreign character before the count
        {"0123-4567-89AB-CDEF-GHJK-MNPQ-RS9Q", typo},        // check characters swapped
    };
    for (const auto& [typed, expected] : cases) {
        SCOPED_TRACE(typed);
        const std::string error = parse_error(typed);
        EXPECT_EQ(error, expected);
        // Searching for an empty text finds it at position 0, so the empty case has to be left
        // out.
        if (!typed.empty()) {
            // Error messages can end up on a screen or in a log, and the typed text may be nearly
            // the whole key.
            EXPECT_EQ(error.find(typed), std::string::npos);
        }
    }
}

TEST(RecoveryKey, WrappingKeyDependsOnTheDataAndTheSalt) {
    const Bytes salt(16, 0x5a);
    const Bytes other_salt(16, 0xa5);
    const Bytes plain(32, 0x42);
    const Bytes sealed = seal_file(recovery_wrap_key(known_data, salt), keys_associated_data, plain);
    EXPECT_EQ(open_sealed_file(recovery_wrap_key(known_data, salt), keys_associated_data, sealed), plain);
    std::string other_data = known_data;
    // recovery_wrap_key takes the data without check characters, so this change is not stopped as
    // a typo and really yields another wrapping key.
    other_data[0] = '1';
    EXPECT_THROW(open_sealed_file(recovery_wrap_key(other_data, salt), keys_associated_data, sealed), Error);
    EXPECT_THROW(open_sealed_file(recovery_wrap_key(known_data, other_salt), keys_associated_data, sealed), Error);
}

// The data directory lies below two missing levels, so write_key_file has to create the parents
// too.
class KeyFileTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::filesystem::path data_dir = dir / "parents" / "missing" / "data";
    RawKey store_key = test::filled_key(0x37);
};

TEST_F(KeyFileTest, HoldsTheStoreKeySealedUnderTheRecoveryKey) {
    const std::string recovery_key = generate_recovery_key();
    write_key_file(data_dir, store_key, recovery_key);
    EXPECT_EQ(test::mode_of(data_dir), 0700u);
    EXPECT_EQ(test::mode_of(dir / "parents"), 0700u);
    EXPECT_FALSE(std::filesystem::exists(data_dir / "keys.json.tmp"));

    const records::KeyFile key_file = read_key_file(data_dir);
    EXPECT_EQ(key_file.version, 1u);
    EXPECT_FALSE(key_file.saved);
    ASSERT_EQ(key_file.salt.size(), 32u);
    // 128 hex digits are 64 bytes: the 32-byte store key and 32 bytes that sealing adds. The
    // salt's 32 digits are 16 bytes.
    ASSERT_EQ(key_file.wrapped.size(), 128u);
    EXPECT_EQ(key_file.salt.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(key_file.wrapped.find_first_not_of("0123456789ABCDEF"), std::string::npos);

    // The file is opened here step by step, not through open_key_file, so a change to the stored
    // format fails even if writer and reader change together.
    const GcmKey wrapping = recovery_wrap_key(parse_recovery_key(recovery_key), *from_hex(key_file.salt));
    const Bytes opened = open_sealed_file(wrapping, keys_associated_data, *from_hex(key_file.wrapped));
    EXPECT_EQ(opened, Bytes(store_key.begin(), store_key.end()));
}

TEST_F(KeyFileTest, EachWriteUsesAFreshSalt) {
    const std::string recovery_key = generate_recovery_key();
    write_key_file(data_dir, store_key, recovery_key);
    const auto first = read_key_file(data_dir);
    // The recovery key and the store key are the same in both writes, so a different salt can't be
    // put down to different input.
    write_key_file(data_dir, store_key, recovery_key);
    EXPECT_NE(read_key_file(data_dir).salt, first.salt);
}

TEST_F(KeyFileTest, RefusesAMistypedRecoveryKeyAndWritesNothing) {
    // The recovery key must be checked before the file is touched; otherwise the store key could
    // be sealed under a text that nobody can type back.
    EXPECT_THROW(write_key_file(data_dir, store_key, "not a key"), Error);
    EXPECT_FALSE(std::filesystem::exists(data_dir / "keys.json"));
}

TEST_F(KeyFileTest, SavedMarkFollowsEachNewKey) {
    // The pair says whether there is a usable key file and whether its recovery key is marked as
    // saved.
    EXPECT_EQ(recovery_file_state(data_dir), std::make_pair(false, false));
    try {
        mark_recovery_key_saved(data_dir);
        ADD_FAILURE() << "marked";
    } catch (const Error& error) {
        EXPECT_STREQ(error.message(), "This mail has no recovery key file (keys.json), so it cannot be unlocked.");
    }
    write_key_file(data_dir, store_key, generate_recovery_key());
    EXPECT_EQ(recovery_file_state(data_dir), std::make_pair(true, false));
    const auto before = read_key_file(data_dir);
    mark_recovery_key_saved(data_dir);
    EXPECT_EQ(recovery_file_state(data_dir), std::make_pair(true, true));
    auto after = read_key_file(data_dir);
    // With the mark put back, comparing whole records shows that salt and wrapped key came through
    // unchanged.
    after.saved = false;
    EXPECT_EQ(after, before);  // only the mark changed
    write_key_file(data_dir, store_key, generate_recovery_key());
    // The mark belongs to one recovery key. The file now needs a new one, so it must count as not
    // yet saved.
    EXPECT_EQ(recovery_file_state(data_dir), std::make_pair(true, false));
}

TEST_F(KeyFileTest, ContentThatIsNotAKeyFileIsDamaged) {
    // The last three are objects that nearly fit: one lacks the saved field, one has it as text,
    // and one has it twice, which is refused instead of letting one value win.
    const std::vector<std::string> contents = {
        "", "not json", "{}", "[]",
        R"({"version":1,"salt":"00","wrapped":"00"})",
        R"({"version":1,"salt":"00","wrapped":"00","saved":"yes"})",
        R"({"version":1,"salt":"00","wrapped":"00","saved":false,"saved":true})",
    };
    for (const auto& content : contents) {
        SCOPED_TRACE(content);
        test::write_text(data_dir / "keys.json", content);
        try {
            read_key_file(data_dir);
            ADD_FAILURE() << "read";
        } catch (const Error& error) {
            EXPECT_STREQ(error.message(), "The recovery key file (keys.json) is damaged.");
        }
        // Asking for the state must not throw on a damaged file; it gives the same answer as when
        // there is no file.
        EXPECT_EQ(recovery_file_state(data_dir), std::make_pair(false, false));
    }
}

}  // namespace
}  // namespace tw::store
