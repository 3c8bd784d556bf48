// The settings allow-list: which keys each caller may write and see, the
// archive keys of the desktop, the value limit, and the indexer's wake-up.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "service/settings_operations.h"
#include "service/service_fixture.h"
#include "store/db/settings.h"
#include "store/store_status.h"

namespace tw::service {
namespace {

// Writes settings as the desktop and as a remote session, then reads the rows straight from the
// database, so that a refusal is checked by its text and by what is stored. Reading through
// get_settings is tested separately, with rows put in past the allow-list. The desktop is the
// scope without a value; the remote session is any list of accounts.
const AccountScope kDesktop = std::nullopt;
const AccountScope kRemote = std::vector<std::int64_t>{1};

class Settings : public tw::test::ServiceTest {
protected:
    // Gives the text of the refusal, or an empty text when the write succeeds.
    std::string write(const AccountScope& scope, const std::string& key, const std::string& value) {
        return tw::test::error_of([&] { set_setting(state(), scope, key, value); });
    }
    // Goes past get_settings, so a key that a caller may not see can still be checked.
    std::optional<std::string> stored(const std::string& key) { return store::db::get_setting(db(), key); }
};

TEST_F(Settings, KeysOutsideTheCallersListChangeNothing) {
    struct Case {
        const AccountScope* scope;
        const char* key;
        bool allowed;
    };
    // An archive key must end in a whole number that fits 64 bits, with or without a sign: "+7"
    // and "-3" pass, while a missing number, "7a" and the twenty nines do not. Case matters too,
    // so "Layout" is refused although "layout" is allowed.
    const std::vector<Case> cases = {
        {&kDesktop, "columns", true},         {&kDesktop, "sort", true},
        {&kDesktop, "layout", true},          {&kDesktop, "list_side", true},
        {&kDesktop, "list_stack", true},      {&kDesktop, "remote_senders", true},
        {&kDesktop, "block_remote", true},    {&kDesktop, "reply_window", true},
        {&kDesktop, "index_attachments", true},
        {&kDesktop, "archive_local_+7", true}, {&kDesktop, "archive_local_-3", true},
        {&kDesktop, "archive_local_", false}, {&kDesktop, "archive_local_7a", false},
        {&kDesktop, "archive_local_99999999999999999999", false},
        {&kDesktop, "remote_enabled", false}, {&kDesktop, "remote_port", false},
        {&kDesktop, "Layout", false},         {&kDesktop, "data_dir", false},
        {&kRemote, "block_remote", true},     {&kRemote, "remote_senders", true},
        {&kRemote, "index_attachments", true}, {&kRemote, "layout", false},
        {&kRemote, "archive_local_7", false}, {&kRemote, "columns", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A new value for each case tells a fresh write from an old one. The desktop stores "value
        // 1" under columns in the first case; when the remote session is refused the same key in
        // the last, the row must not hold "value 24".
        const std::string value = "value " + std::to_string(++n);
        EXPECT_EQ(write(*c.scope, c.key, value), c.allowed ? "" : kSettingRefusedText) << c.key;
        EXPECT_EQ(stored(c.key) == value, c.allowed) << c.key;
    }
}

TEST_F(Settings, ValuesUpToTheLimitAreStoredWhole) {
    EXPECT_EQ(write(kDesktop, "columns", std::string(kMaxSettingBytes, 'x')), "");
    EXPECT_EQ(stored("columns"), std::string(kMaxSettingBytes, 'x'));
    // The limit itself is allowed and one byte more is not. The other letter would show if part of
    // the refused value had been stored.
    EXPECT_EQ(write(kDesktop, "columns", std::string(kMaxSettingBytes + 1, 'y')), kSettingRefusedText);
    EXPECT_EQ(stored("columns"), std::string(kMaxSettingBytes, 'x')) << "a refused value leaves the old one";
    EXPECT_EQ(write(kDesktop, "columns", ""), "");
    // An empty value is stored as such; a removed row would give no value here.
    EXPECT_EQ(stored("columns"), "");
}

TEST_F(Settings, RemoteCallersSeeOnlyTheirThreeKeys) {
    for (const char* key : {"layout", "remote_senders", "block_remote", "index_attachments", "remote_enabled",
                            "remote_port", "archive_local_4"})
        store::db::upsert_setting(db(), key, std::string("value of ") + key);
    store::db::upsert_setting(db(), "data_dir", "stored row");

    const auto remote = get_settings(state(), kRemote);
    // The whole map is compared, so one key too many fails as well as one missing.
    EXPECT_EQ(remote, (std::map<std::string, std::string>{{"block_remote", "value of block_remote"},
                                                          {"index_attachments", "value of index_attachments"},
                                                          {"remote_senders", "value of remote_senders"}}));

    const auto desktop = get_settings(state(), kDesktop);
    EXPECT_EQ(desktop.at("layout"), "value of layout");
    EXPECT_EQ(desktop.at("remote_port"), "value of remote_port");
    EXPECT_EQ(desktop.at("data_dir"), data_dir().string()) << "the live value wins over a stored row";
    // No row was stored for this key; its value comes from the state of the store.
    EXPECT_EQ(desktop.at("encryption"), store::store_status());
}

}  // namespace
}  // namespace tw::service
