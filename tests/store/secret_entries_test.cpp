// The secret-store entries against a real gnome-keyring: service names,
// account passwords, the store key's Base64 text, missing entries, and a
// locked keyring, which must never read as a missing key.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/base64.h"
#include "store/secret_entries.h"
#include "keyring_test_support.h"
#include "store_test_support.h"

namespace tw::store {
namespace {

using test::error_of;

class SecretEntries : public ::testing::Test {
protected:
    test::EnvGuard data_dir_{"TANGLEWICK_DATA_DIR", "/tmp/tw-secret-entries"};
};

TEST_F(SecretEntries, ServiceNameFollowsTheDataDirectoryVariable) {
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {"", "Tanglewick-test"},
        {"/home/me/tw-data", "Tanglewick-test"},
        {std::nullopt, "Tanglewick"},
        {std::string("/home/\xff\xfe"), "Tanglewick"},  // not valid UTF-8
    };
    for (const auto& [value, service] : cases) {
        SCOPED_TRACE(value.value_or("(unset)"));
        data_dir_.set(value);
        EXPECT_EQ(secret_service_name(), service);
        EXPECT_EQ(secret_entry("store-key").service, service);
    }
}

TEST_F(SecretEntries, EntriesOfTheTwoServicesAreApart) {
    set_secret("recovery-key", "test service text");
    data_dir_.set(std::nullopt);
    EXPECT_EQ(get_secret("recovery-key"), std::nullopt);
    set_secret("recovery-key", "real service text");
    data_dir_.set("");
    EXPECT_EQ(get_secret("recovery-key"), "test service text");
}

TEST_F(SecretEntries, AccountPasswordsLiveUnderTheirOwnUserNames) {
    EXPECT_EQ(account_password_entry(42).user, "account-42");
    EXPECT_EQ(account_password_entry(-7).user, "account--7");
    set_account_password(42, "pa ss\tw\xc3\xb6rd");
    set_account_password(-7, "other");
    EXPECT_EQ(get_account_password(42).view(), "pa ss\tw\xc3\xb6rd");
    EXPECT_EQ(get_account_password(-7).view(), "other");
    EXPECT_EQ(get_secret("account-42"), "pa ss\tw\xc3\xb6rd");
    set_account_password(42, "changed");
    EXPECT_EQ(get_account_password(42).view(), "changed");

    delete_account_password(42);
    EXPECT_EQ(error_of([] { get_account_password(42); }),
              "no saved password for this account (No matching entry found in secure storage)");
    EXPECT_EQ(get_account_password(-7).view(), "other");
    delete_account_password(42);  // a missing entry is no failure
    delete_secret("no-such-entry");
}

TEST_F(SecretEntries, MissingKeyEntriesAreNoneNotErrors) {
    EXPECT_EQ(get_secret("store-key"), std::nullopt);
    EXPECT_EQ(get_secret("recovery-key"), std::nullopt);
    EXPECT_EQ(read_store_key(), std::nullopt);
}

TEST_F(SecretEntries, StoreKeyIsSavedAsPaddedBase64AndReadBack) {
    RawKey key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 37 + 5);
    save_store_key(key);
    const auto text = get_secret("store-key");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), 44u);
    EXPECT_EQ(text->back(), '=');
    EXPECT_EQ(read_store_key(), key);
}

TEST_F(SecretEntries, StoreKeyTextsReadAsTheKeyOrAsDamaged) {
    const RawKey key = test::filled_key(0xab);
    const std::string good = base64_encode(key);
    const std::string last_bits_set = good.substr(0, 42) + "v=";  // "r=" is canonical
    ASSERT_EQ(good.substr(42), "s=");
    struct Case {
        std::string text;
        bool reads;
    };
    const std::vector<Case> cases = {
        {good, true},
        {"  " + good + "  ", true},
        {good + "\n", true},
        {"\t\r\n" + good + "\r\n", true},
        {"\xc2\xa0" + good + "\xe3\x80\x80", true},  // Unicode spaces
        {base64_encode(std::vector<std::uint8_t>(31, 1)), false},
        {base64_encode(std::vector<std::uint8_t>(33, 1)), false},
        {good.substr(0, 43), false},
        {"*" + good.substr(1), false},
        {good.substr(0, 20) + " " + good.substr(20), false},
        {last_bits_set, false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        set_secret("store-key", c.text);
        if (c.reads) {
            EXPECT_EQ(read_store_key(), key);
        } else {
            EXPECT_EQ(error_of([] { read_store_key(); }), "the saved store key is damaged");
        }
    }
}

TEST_F(SecretEntries, ALockedKeyringIsAnErrorNotAMissingEntry) {
    save_store_key(test::filled_key(0x01));
    set_account_password(3, "secret");
    test::lock_default_keyring();
    const std::string locked = "the keyring is locked; unlock it and try again";
    EXPECT_EQ(error_of([] { get_secret("store-key"); }),
              "could not read Tanglewick's key from your desktop's keyring: " + locked);
    EXPECT_EQ(error_of([] { read_store_key(); }),
              "could not read Tanglewick's key from your desktop's keyring: " + locked);
    EXPECT_EQ(error_of([] { get_account_password(3); }), "no saved password for this account (" + locked + ")");
    // Nor can anything be written into it.
    EXPECT_NE(error_of([] { set_secret("recovery-key", "x"); }), "");
}

}  // namespace
}  // namespace tw::store
