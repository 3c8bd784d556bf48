// open_store, the key cache and reset_store against a real gnome-keyring,
// over every layout a data directory can be found in.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/random.h"
#include "keyring_test_support.h"
#include "records/key_files.h"
#include "store/key_cache.h"
#include "store/key_files.h"
#include "store/open_store.h"
#include "store/recovery_key.h"
#include "store/secret_entries.h"
#include "store/store_key.h"
#include "store/store_status.h"
#include "store_test_support.h"
#include "support/temp_dir.h"

namespace tw::store {
namespace {
namespace fs = std::filesystem;

// Kept as std::string so that the status text can be built by joining "off: " to it.
const std::string missing_text(key_missing_text);
const std::string mismatch_text(key_mismatch_text);

// Gives an empty string when the store opens, so one comparison covers both success and the exact
// failure.
std::string open_error(const fs::path& data_dir) {
    return test::error_of([&] { open_store(data_dir); });
}

// The store key sealed in keys.json, opened with the recovery key.
RawKey unwrap_key_file(const fs::path& data_dir, const std::string& recovery_key) {
    RawKey key{};
    open_key_file(data_dir, parse_recovery_key(recovery_key), key);
    return key;
}

// The helpers lay files out by hand, without open_store, so a test can build states that a working
// store would not reach. Keyring entries are separate from the directory and have to be set or
// cleared on their own.
class OpenStore : public ::testing::Test {
protected:
    // Ties the directory to a key through its check value without putting that key in the keyring,
    // so store.json and the keyring can be made to disagree.
    void write_meta_for(const RawKey& key) {
        test::write_text(data_dir / "store.json", records::serialize_meta({.version = 1, .check = key_check_value(key)}));
    }
    // The length is given because the SQLite header contains a NUL, where a plain C string would
    // end: 15 characters, the NUL and "rest" make 20.
    void put_plain_database() { test::write_text(data_dir / "tanglewick.db", std::string("SQLite format 3\0rest", 20)); }
    // What matters is that these bytes don't begin with the SQLite header, which is how an
    // unencrypted database starts.
    void put_encrypted_database() { test::write_text(data_dir / "tanglewick.db", "\x93\x11random pages of ciphertext"); }
    // This could not be unsealed; the tests need just the presence of a .tgx file in the mail
    // folder.
    void put_sealed_message() { test::write_text(data_dir / "mail" / "3" / "345" / "12345.tgx", "TGX1..."); }
    void put_plain_message() { test::write_text(data_dir / "mail" / "3" / "345" / "12345.eml", "From: a\r\n\r\nx"); }
    // Its salt and wrapped key open nothing. It is compared as text, to tell a file left alone
    // from one that was replaced.
    void put_old_key_file() { test::write_text(data_dir / "keys.json", old_key_file); }
    std::string meta_text() { return test::read_text(data_dir / "store.json"); }

    test::TempDir dir;
    // Two missing levels make open_store create the parent as well. Members are initialised in the
    // order declared, so dir must stay above data_dir, and data_dir above the variable that is set
    // from it.
    fs::path data_dir = dir / "home" / "data";
    test::EnvGuard data_dir_variable{"TANGLEWICK_DATA_DIR", data_dir.string()};
    const RawKey key_a = test::filled_key(0xa1);
    const RawKey key_b = test::filled_key(0xb2);
    const std::string old_key_file = R"({"version":1,"salt":"AA","wrapped":"BB","saved":true})";
};

TEST_F(OpenStore, EmptyDirectoryAndKeyringStartAFreshStore) {
    ASSERT_EQ(open_error(data_dir), "");
    EXPECT_EQ(test::mode_of(data_dir), 0700u);
    // The parent created on the way must be as private as the data directory itself.
    EXPECT_EQ(test::mode_of(dir / "home"), 0700u);
    const auto key = read_store_key();
    ASSERT_TRUE(key);
    // store.json records a check value from which the key can be recognised, not the key.
    EXPECT_EQ(records::parse_meta(meta_text()).check, key_check_value(*key));
    EXPECT_FALSE(fs::exists(data_dir / "store.json.tmp"));
    const auto recovery_key = get_secret("recovery-key");
    ASSERT_TRUE(recovery_key);
    // This follows the whole way back: the recovery key in the keyring opens keys.json, and that
    // yields the store key.
    EXPECT_EQ(unwrap_key_file(data_dir, *recovery_key), *key);
    EXPECT_FALSE(read_key_file(data_dir).saved);
    EXPECT_EQ(store_keys(data_dir)->raw, *key);
    EXPECT_EQ(store_status(), "on");
}

// What the data directory holds before open_store runs.
enum class Meta { none, of_a, of_b };
enum class Mail { none, plain_database, encrypted_database, sealed_messages, plain_messages, mail_folder };
// The two fresh outcomes both write a new store.json and keys.json; they differ in whether the key
// already in the keyring is kept or a new one is made. The last two refuse to open and must change
// nothing on disk or in the keyring.
enum class Outcome { opens_with_a, fresh_with_a, fresh_with_new_key, missing, mismatch };

struct Layout {
    const char* name;
    bool key_a_in_keyring;
    Meta meta;
    Mail mail;
    Outcome outcome;
};

TEST_F(OpenStore, EveryLayoutOpensStartsAFreshStoreOrFailsAsItMust) {
    // When store.json is there but its key is not, any database or even an empty mail folder
    // counts as mail that a fresh store would strand, so opening fails. When store.json is missing
    // too, plain data is taken as coming from before encryption and gets a new key, while an
    // encrypted database or a sealed message still fails. A key that doesn't match store.json is
    // an error just where there is mail.
    const std::vector<Layout> layouts = {
        {"matching key with mail", true, Meta::of_a, Mail::encrypted_database, Outcome::opens_with_a},
        {"matching key, no mail", true, Meta::of_a, Mail::none, Outcome::opens_with_a},
        {"other key with a database", true, Meta::of_b, Mail::encrypted_database, Outcome::mismatch},
        {"other key with a mail folder", true, Meta::of_b, Mail::mail_folder, Outcome::mismatch},
        {"other key, no mail", true, Meta::of_b, Mail::none, Outcome::fresh_with_a},
        {"key without store.json", true, Meta::none, Mail::none, Outcome::fresh_with_a},
        {"key without store.json, older plain data", true, Meta::none, Mail::plain_database, Outcome::fresh_with_a},
        {"no key with a database", false, Meta::of_a, Mail::encrypted_database, Outcome::missing},
        {"no key with a plain database", false, Meta::of_a, Mail::plain_database, Outcome::missing},
        {"no key with a mail folder", false, Meta::of_a, Mail::mail_folder, Outcome::missing},
        {"no key, no mail", false, Meta::of_a, Mail::none, Outcome::fresh_with_new_key},
        {"nothing at all", false, Meta::none, Mail::none, Outcome::fresh_with_new_key},
        {"older plain database", false, Meta::none, Mail::plain_database, Outcome::fresh_with_new_key},
        {"older plain messages", false, Meta::none, Mail::plain_messages, Outcome::fresh_with_new_key},
        {"store.json lost, encrypted database", false, Meta::none, Mail::encrypted_database, Outcome::missing},
        {"store.json lost, sealed messages", false, Meta::none, Mail::sealed_messages, Outcome::missing},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        // The keyring outlives the directory, so both are cleared; otherwise a key saved by one
        // layout would be found by the next. The path stays the same throughout, so open_store
        // also has to replace what the cache kept from the layout before.
        fs::remove_all(data_dir);
        delete_secret("store-key");
        delete_secret("recovery-key");
        if (layout.key_a_in_keyring) save_store_key(key_a);
        if (layout.meta != Meta::none) write_meta_for(layout.meta == Meta::of_a ? key_a : key_b);
        switch (layout.mail) {
        case Mail::none: break;
        case Mail::plain_database: put_plain_database(); break;
        case Mail::encrypted_database: put_encrypted_database(); break;
        case Mail::sealed_messages: put_sealed_message(); break;
        case Mail::plain_messages: put_plain_message(); break;
        case Mail::mail_folder: fs::create_directories(data_dir / "mail"); break;
        }
        // Every layout gets this file, so each outcome can show whether keys.json was kept or
        // rewritten.
        put_old_key_file();
        // An absent file is recorded as empty text, so the later comparison also catches a
        // store.json that was created by a failed open.
        const std::string meta_before = fs::exists(data_dir / "store.json") ? meta_text() : "";

        const std::string error = open_error(data_dir);
        switch (layout.outcome) {
        case Outcome::opens_with_a:
            EXPECT_EQ(error, "");
            EXPECT_EQ(store_keys(data_dir)->raw, key_a);
            EXPECT_EQ(meta_text(), meta_before);
            EXPECT_EQ(test::read_text(data_dir / "keys.json"), old_key_file);  // left alone
            break;
        case Outcome::fresh_with_a:
        case Outcome::fresh_with_new_key: {
            EXPECT_EQ(error, "");
            const auto key = read_store_key();
            ASSERT_TRUE(key);
            // Comparing the two truths checks both directions: a kept key must be key_a, and a new
            // one must differ from it.
            EXPECT_EQ(*key == key_a, layout.outcome == Outcome::fresh_with_a);
            EXPECT_EQ(store_keys(data_dir)->raw, *key);
            EXPECT_EQ(records::parse_meta(meta_text()).check, key_check_value(*key));
            const auto recovery_key = get_secret("recovery-key");
            ASSERT_TRUE(recovery_key);
            EXPECT_EQ(unwrap_key_file(data_dir, *recovery_key), *key);  // a new keys.json
            break;
        }
        case Outcome::missing:
        case Outcome::mismatch: {
            const std::string& text = layout.outcome == Outcome::missing ? missing_text : mismatch_text;
            EXPECT_EQ(error, text);
            EXPECT_EQ(store_status(), "off: " + text);
            EXPECT_EQ(fs::exists(data_dir / "store.json") ? meta_text() : "", meta_before);
            EXPECT_EQ(test::read_text(data_dir / "keys.json"), old_key_file);  // the way back stays
            EXPECT_EQ(read_store_key() == key_a, layout.key_a_in_keyring);      // no new key saved
            EXPECT_EQ(get_secret("recovery-key"), std::nullopt);
            // After a failed open the cache must repeat the reason instead of handing out keys.
            try {
                store_keys(data_dir);
                ADD_FAILURE() << "keys answered";
            } catch (const Error& cached) {
                EXPECT_EQ(cached.message(), text);
            }
            break;
        }
        }
    }
}

TEST_F(OpenStore, KeptKeyWithSealedDataKeepsTheRecoveryKeyFile) {
    // store.json lost while the keyring still holds the key: the recovery key
    // the user saved must go on working.
    save_store_key(key_a);
    // The encrypted database is what sets this apart from the table's rows with a key and no
    // store.json, where keys.json is replaced.
    put_encrypted_database();
    put_old_key_file();
    ASSERT_EQ(open_error(data_dir), "");
    EXPECT_EQ(store_keys(data_dir)->raw, key_a);
    EXPECT_EQ(records::parse_meta(meta_text()).check, key_check_value(key_a));
    EXPECT_EQ(test::read_text(data_dir / "keys.json"), old_key_file);
}

TEST_F(OpenStore, DamagedStoreJsonFailsWithOrWithoutMailAndIsKept) {
    // A missing store.json can lead to a fresh store, but a damaged one must not, even when there
    // is no mail to lose.
    for (bool with_mail : {false, true}) {
        SCOPED_TRACE(with_mail);
        fs::remove_all(data_dir);
        save_store_key(key_a);
        // This is valid JSON without the check value, so nothing tells which key the directory
        // belongs to.
        test::write_text(data_dir / "store.json", "{\"version\":1}");
        if (with_mail) put_encrypted_database();
        EXPECT_EQ(open_error(data_dir), "store.json is damaged");
        EXPECT_EQ(meta_text(), "{\"version\":1}");
    }
}

TEST_F(OpenStore, MissingKeyFileIsRemadeForTheSameKey) {
    ASSERT_EQ(open_error(data_dir), "");
    const RawKey key = store_keys(data_dir)->raw;
    // Copied now because the second open puts another recovery key in the same keyring entry.
    const std::string first_recovery_key = *get_secret("recovery-key");
    fs::remove(data_dir / "keys.json");
    ASSERT_EQ(open_error(data_dir), "");
    EXPECT_EQ(store_keys(data_dir)->raw, key);
    const std::string second_recovery_key = *get_secret("recovery-key");
    // The store key is unchanged, but it is sealed under a new recovery key, so the earlier one no
    // longer fits keys.json.
    EXPECT_NE(second_recovery_key, first_recovery_key);
    EXPECT_EQ(unwrap_key_file(data_dir, second_recovery_key), key);
}

TEST_F(OpenStore, KeyCacheRemembersAFailureUntilTheStoreIsOpenedAgain) {
    write_meta_for(key_a);
    put_encrypted_database();
    EXPECT_EQ(open_error(data_dir), missing_text);
    save_store_key(key_a);  // the key comes back, but nobody asked again
    // Asking twice shows that reporting the failure doesn't clear it; otherwise the second call
    // would find the key that has just come back.
    for (int i = 0; i < 2; ++i) {
        try {
            store_keys(data_dir);
            ADD_FAILURE() << "keys answered";
        } catch (const Error& error) {
            EXPECT_EQ(error.message(), missing_text);
        }
        // The database key comes through the same cache and so fails with it.
        EXPECT_THROW(database_key(data_dir), Error);
    }
    // open_store looks at the keyring again and replaces the remembered failure.
    ASSERT_EQ(open_error(data_dir), "");
    EXPECT_EQ(store_keys(data_dir)->raw, key_a);
}

TEST_F(OpenStore, StoreKeysOpensTheStoreOnAMiss) {
    save_store_key(key_a);
    write_meta_for(key_a);
    // Nothing has opened the store yet, so this call has to do it.
    const SharedStoreKeys keys = store_keys(data_dir);
    EXPECT_EQ(keys->raw, key_a);
    // This compares the pointers, not the key bytes.
    EXPECT_EQ(store_keys(data_dir), keys);  // the same shared keys, not a new reading
    // The directory is a key of the cache exactly as passed.
    EXPECT_NE(store_keys(data_dir / "." ), nullptr);
}

TEST_F(OpenStore, StoreKeysOnAMissAnswersTheFailure) {
    write_meta_for(key_a);
    put_encrypted_database();
    // No open_store call came first, so the error comes from the opening that store_keys does
    // itself.
    try {
        store_keys(data_dir);
        ADD_FAILURE() << "keys answered";
    } catch (const Error& error) {
        EXPECT_EQ(error.message(), missing_text);
    }
}

TEST_F(OpenStore, DatabaseKeyIsTheRawKeyTextOfADifferentHmac) {
    save_store_key(key_a);
    write_meta_for(key_a);
    const std::string text(database_key(data_dir).view());
    // Two characters for x', 64 hex digits for 32 bytes and the closing quote make 67.
    ASSERT_EQ(text.size(), 67u);
    EXPECT_EQ(text.substr(0, 2), "x'");
    EXPECT_EQ(text.back(), '\'');
    const std::string digits = text.substr(2, 64);
    EXPECT_EQ(digits.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    const std::string check = key_check_value(key_a);
    ASSERT_EQ(check.size(), 32u);
    EXPECT_EQ(check.find_first_not_of("0123456789abcdef"), std::string::npos);
    // The database key is written in upper case and the check value in lower case, so without this
    // step the search below could find nothing even if the digits were the same.
    std::string upper_check = check;
    for (char& c : upper_check) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The check value stands readable in store.json, so it must not give away a part of the
    // database key. Sixteen digits are 8 bytes, too many to match by chance.
    EXPECT_EQ(digits.find(upper_check.substr(0, 16)), std::string::npos);
    EXPECT_NE(database_key_text(key_b).view(), text);
}

TEST_F(OpenStore, ALockedKeyringNeverStartsAFreshStore) {
    save_store_key(key_a);
    write_meta_for(key_a);
    put_encrypted_database();
    test::lock_default_keyring();
    const std::string error = open_error(data_dir);
    // A locked keyring doesn't say whether the key exists. Reporting it as missing would be wrong,
    // and making a new key would cut the user off from the mail.
    EXPECT_NE(error.find("locked"), std::string::npos) << error;
    EXPECT_NE(error, missing_text);
    EXPECT_EQ(records::parse_meta(meta_text()).check, key_check_value(key_a));
}

TEST_F(OpenStore, StartingAgainSetsTheMailAsideAndMakesANewStore) {
    ASSERT_EQ(open_error(data_dir), "");
    const RawKey old_key = store_keys(data_dir)->raw;
    put_encrypted_database();
    test::write_text(data_dir / "unrelated.txt", "stays");
    // Both texts are read before the reset, which moves these files and writes new ones under the
    // same names.
    const std::string old_meta = meta_text();
    const std::string old_keys = test::read_text(data_dir / "keys.json");

    const std::string folder = reset_store(data_dir);
    EXPECT_TRUE(folder.starts_with("Locked mail, set aside ")) << folder;
    // The date and time vary, so just the length is checked: 23 characters of fixed text and 17 of
    // date and time.
    EXPECT_EQ(folder.size(), std::string("Locked mail, set aside 2024-01-02 030405").size());
    const fs::path aside = data_dir / folder;
    EXPECT_EQ(test::mode_of(aside), 0700u);
    std::vector<std::string> moved;
    for (const auto& entry : fs::directory_iterator(aside)) moved.push_back(entry.path().filename());
    std::sort(moved.begin(), moved.end());
    // The exact list shows that the old key files go along with the mail they unlock, and that a
    // file foreign to the store is not taken.
    EXPECT_EQ(moved, (std::vector<std::string>{"keys.json", "store.json", "tanglewick.db"}));
    EXPECT_EQ(test::read_text(aside / "store.json"), old_meta);
    EXPECT_EQ(test::read_text(aside / "keys.json"), old_keys);
    EXPECT_EQ(test::read_text(data_dir / "unrelated.txt"), "stays");
    EXPECT_FALSE(fs::exists(data_dir / "tanglewick.db"));

    // No open_store call is needed in between: after the reset the cache must answer with the new
    // key.
    const RawKey new_key = store_keys(data_dir)->raw;
    EXPECT_NE(new_key, old_key);
    EXPECT_EQ(read_store_key(), new_key);
    EXPECT_EQ(unwrap_key_file(data_dir, *get_secret("recovery-key")), new_key);
    EXPECT_EQ(store_status(), "on");
}

TEST_F(OpenStore, StartingAgainFromALockedStoreUnlocksTheNewOne) {
    write_meta_for(key_a);
    put_encrypted_database();
    put_sealed_message();
    EXPECT_EQ(open_error(data_dir), missing_text);
    EXPECT_EQ(store_status(), "off: " + missing_text);
    const std::string folder = reset_store(data_dir);
    // The mail folder is moved with everything below it, so a message keeps its relative path
    // inside the folder set aside.
    EXPECT_TRUE(fs::exists(data_dir / folder / "mail" / "3" / "345" / "12345.tgx"));
    // The failure remembered from the first open must not survive the reset.
    EXPECT_NO_THROW(store_keys(data_dir));
    EXPECT_EQ(store_status(), "on");
}

}  // namespace
}  // namespace tw::store
