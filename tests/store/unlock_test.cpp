// Unlocking with the recovery key, renewing and reading it, against a real
// gnome-keyring, and that no secret reaches a log line on the way.
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/base64.h"
#include "base/error.h"
#include "base/hex.h"
#include "records/key_files.h"
#include "store/key_cache.h"
#include "store/key_files.h"
#include "store/open_store.h"
#include "store/recovery_key.h"
#include "store/secret_entries.h"
#include "store/store_key.h"
#include "store/store_status.h"
#include "store/unlock.h"
#include "store_test_support.h"
#include "support/temp_dir.h"

namespace tw::store {
namespace {
namespace fs = std::filesystem;

const std::string wrong_key = "That is a recovery key, but not the one for this mail. Was a newer one made?";
const std::string damaged_key_file = "The recovery key file (keys.json) is damaged.";
const std::string no_key_file = "This mail has no recovery key file (keys.json), so it cannot be unlocked.";

using test::error_of;

// A store with mail whose key then went missing from the keyring.
class Unlock : public ::testing::Test {
public:  // the failure table prepares the directory through it
    void SetUp() override {
        open_store(data_dir);
        store_key = store_keys(data_dir)->raw;
        recovery_key = read_recovery_key(data_dir);
        test::write_text(data_dir / "tanglewick.db", "\x93\x11 encrypted pages");
        lose_key();
    }

    void lose_key() {
        delete_secret("store-key");
        delete_secret("recovery-key");
        ASSERT_EQ(error_of([&] { open_store(data_dir); }), key_missing_text);
    }

    std::string unlock_error(const std::string& typed) {
        return error_of([&] { unlock_with_recovery_key(data_dir, typed); });
    }

    void expect_unlocked() {
        EXPECT_EQ(store_keys(data_dir)->raw, store_key);
        EXPECT_EQ(read_store_key(), store_key);
        EXPECT_EQ(get_secret("recovery-key"), recovery_key);  // the clean shown form
        EXPECT_EQ(store_status(), "on");
    }

    void expect_still_locked() {
        EXPECT_EQ(read_store_key(), std::nullopt);
        EXPECT_EQ(error_of([&] { store_keys(data_dir); }), key_missing_text);
    }

    records::KeyFile key_file() { return read_key_file(data_dir); }
    void write_key_file_record(const records::KeyFile& file) {
        test::write_text(data_dir / "keys.json", records::serialize_key_file(file));
    }

    test::TempDir dir;
    fs::path data_dir = dir / "data";
    test::EnvGuard data_dir_variable{"TANGLEWICK_DATA_DIR", data_dir.string()};
    RawKey store_key{};
    std::string recovery_key;
};

TEST_F(Unlock, TheKeyAsTypedInAnyTolerantFormUnlocks) {
    std::string lower;
    std::string spaced;
    std::string lines;
    std::string look_alikes;
    for (char c : recovery_key) {
        lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        spaced.push_back(c == '-' ? ' ' : c);
        lines.push_back(c == '-' ? '\n' : c);
        look_alikes.push_back(c == '0' ? 'O' : c == '1' ? 'l' : c);
    }
    for (const std::string& typed : {recovery_key, lower, spaced, lines + "\n", look_alikes}) {
        SCOPED_TRACE(typed);
        ASSERT_EQ(unlock_error(typed), "");
        expect_unlocked();
        lose_key();
    }
}

TEST_F(Unlock, FailuresNameTheirCauseAndChangeNothing) {
    const records::KeyFile good = key_file();
    std::string typo_key = recovery_key;
    typo_key[0] = typo_key[0] == '2' ? '3' : '2';

    struct Case {
        const char* name;
        std::function<void(Unlock&)> prepare;
        std::string typed;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"another store's key", [](Unlock&) {}, generate_recovery_key(), wrong_key},
        {"a typo", [](Unlock&) {}, typo_key,
         "That recovery key has a typo. Check each character against the one you saved."},
        {"too short", [](Unlock&) {}, recovery_key.substr(0, 30),
         "A recovery key has 28 letters and numbers, in seven groups of four."},
        {"no keys.json", [](Unlock& t) { fs::remove(t.data_dir / "keys.json"); }, recovery_key, no_key_file},
        {"keys.json not a KeyFile", [](Unlock& t) { test::write_text(t.data_dir / "keys.json", "{"); },
         recovery_key, damaged_key_file},
        {"salt not hex", [good](Unlock& t) { auto f = good; f.salt[5] = 'G'; t.write_key_file_record(f); },
         recovery_key, damaged_key_file},
        {"wrapped of odd length", [good](Unlock& t) { auto f = good; f.wrapped.pop_back(); t.write_key_file_record(f); },
         recovery_key, damaged_key_file},
        {"wrapped changed", [good](Unlock& t) { auto f = good; f.wrapped[40] = f.wrapped[40] == 'A' ? 'B' : 'A'; t.write_key_file_record(f); },
         recovery_key, wrong_key},
        {"wrapped truncated", [good](Unlock& t) { auto f = good; f.wrapped.resize(60); t.write_key_file_record(f); },
         recovery_key, wrong_key},
        {"salt of another length", [good](Unlock& t) { auto f = good; f.salt += "01"; t.write_key_file_record(f); },
         recovery_key, wrong_key},
        {"wrapped key of 31 bytes", [good, this](Unlock& t) {
             auto f = good;
             const auto wrapping = recovery_wrap_key(parse_recovery_key(recovery_key), *from_hex(f.salt));
             f.wrapped = upper_hex(seal_file(wrapping, keys_associated_data, Bytes(31, 7)));
             t.write_key_file_record(f);
         }, recovery_key, damaged_key_file},
        {"store.json of another key", [](Unlock& t) {
             test::write_text(t.data_dir / "store.json", records::serialize_meta({.version = 1, .check = key_check_value(test::filled_key(9))}));
         }, recovery_key, wrong_key},
        {"store.json damaged", [](Unlock& t) { test::write_text(t.data_dir / "store.json", "[]"); },
         recovery_key, "store.json is damaged"},
    };
    const std::string meta = test::read_text(data_dir / "store.json");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_key_file_record(good);
        test::write_text(data_dir / "store.json", meta);
        c.prepare(*this);
        EXPECT_EQ(unlock_error(c.typed), c.error);
        expect_still_locked();
        EXPECT_EQ(get_secret("recovery-key"), std::nullopt);
        EXPECT_EQ(store_status(), "off: " + std::string(key_missing_text));
    }
}

TEST_F(Unlock, WorksWhenStoreJsonWasLostToo) {
    const std::string key_file_text = test::read_text(data_dir / "keys.json");
    fs::remove(data_dir / "store.json");
    ASSERT_EQ(error_of([&] { open_store(data_dir); }), key_missing_text);
    ASSERT_EQ(unlock_error(recovery_key), "");
    expect_unlocked();
    EXPECT_EQ(records::parse_meta(test::read_text(data_dir / "store.json")).check, key_check_value(store_key));
    EXPECT_EQ(test::read_text(data_dir / "keys.json"), key_file_text);  // the saved key still works
}

TEST_F(Unlock, RenewingReplacesTheKeyAndItsSavedMark) {
    ASSERT_EQ(unlock_error(recovery_key), "");
    mark_recovery_key_saved(data_dir);
    EXPECT_EQ(recovery_file_state(data_dir), std::make_pair(true, true));

    const std::string renewed = new_recovery_key(data_dir);
    EXPECT_NE(renewed, recovery_key);
    EXPECT_EQ(parse_recovery_key(renewed).size(), 26u);
    EXPECT_EQ(read_recovery_key(data_dir), renewed);
    EXPECT_EQ(recovery_file_state(data_dir), std::make_pair(true, false));

    lose_key();
    EXPECT_EQ(unlock_error(recovery_key), wrong_key);
    ASSERT_EQ(unlock_error(renewed), "");
    EXPECT_EQ(store_keys(data_dir)->raw, store_key);
}

TEST_F(Unlock, TheRecoveryKeyIsReadOnlyFromAnOpenStore) {
    EXPECT_EQ(error_of([&] { read_recovery_key(data_dir); }), key_missing_text);
    EXPECT_EQ(error_of([&] { new_recovery_key(data_dir); }), key_missing_text);
    ASSERT_EQ(unlock_error(recovery_key), "");
    EXPECT_EQ(read_recovery_key(data_dir), recovery_key);
    delete_secret("recovery-key");
    EXPECT_EQ(error_of([&] { read_recovery_key(data_dir); }),
              "The recovery key is not on this computer any more. Make a new one.");
}

TEST_F(Unlock, NoSecretReachesALogLine) {
    ::testing::internal::CaptureStderr();
    std::vector<std::string> secrets = {recovery_key};
    unlock_error(generate_recovery_key());
    unlock_error(recovery_key);
    secrets.push_back(new_recovery_key(data_dir));
    secrets.emplace_back(database_key(data_dir).view());
    reset_store(data_dir);
    secrets.push_back(read_recovery_key(data_dir));
    const RawKey new_key = store_keys(data_dir)->raw;
    set_account_password(5, "account password 5");
    get_account_password(5);
    const std::string log = ::testing::internal::GetCapturedStderr();
    for (const RawKey& key : {store_key, new_key}) {
        secrets.push_back(base64_encode(key));
        secrets.push_back(to_hex(key));
        secrets.push_back(upper_hex(key));
    }
    secrets.push_back("account password 5");
    for (const auto& secret : secrets) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
        EXPECT_EQ(log.find(parse_recovery_key(secret.size() == 34 ? secret : recovery_key)), std::string::npos);
    }
}

}  // namespace
}  // namespace tw::store
