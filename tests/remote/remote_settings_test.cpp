// The remote-access settings in a real encrypted database: how stored rows
// read, and that saving writes all three or none.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "remote/remote_settings.h"
#include "store/db/settings.h"
#include "store/db_test_support.h"

namespace tw::remote {
namespace {

using store::db::Caching;
using store::db::execute;
using store::db::get_setting;
using store::db::upsert_setting;

// Writes raw text under remote_enabled, remote_port and remote_lan_only and checks what
// remote_settings makes of it, then sends whole values through save_remote_settings and back.
// Reading does not fail: text that fits no rule, a missing row and even a missing table give the
// default. Both switches fall back to the closed side, off and local network only.
class RemoteSettingsTest : public test::DbTest {};

TEST_F(RemoteSettingsTest, NoRowsReadAsOffOnTheDefaultPortForTheLocalNetworkOnly) {
    EXPECT_EQ(remote_settings(db()), (RemoteSettings{.port = 47900, .enabled = false, .lan_only = true}));
}

TEST_F(RemoteSettingsTest, StoredPortsOutsideOneTo65535ReadAsTheDefault) {
    // A port is read as an optional single plus sign and then digits only, with any number of
    // leading zeros, and has to end up between 1 and 65535. Spaces, a minus sign, a point or a hex
    // prefix make the whole text invalid; no leading part of it is used.
    const std::vector<std::pair<std::string, std::uint16_t>> cases = {
        {"8443", 8443},   {"+8443", 8443}, {"08443", 8443},  {"0000000000000000008443", 8443},
        {"1", 1},         {"65535", 65535},
        {"0", 47900},     {"+0", 47900},   {"00", 47900},    {"65536", 47900}, {"70000", 47900},
        {"4294975739", 47900},  // 2^32 + 8443: no wrapping into range
        {"-1", 47900},    {"-0", 47900},   {"abc", 47900},   {"", 47900},      {"+", 47900},
        {"++8443", 47900}, {" 8443", 47900}, {"8443 ", 47900}, {"8443a", 47900}, {"84.43", 47900},
        {"0x20FB", 47900},
    };
    for (const auto& [stored, port] : cases) {
        // Each case overwrites the same row, so it is read without any trace of the one before.
        upsert_setting(db(), "remote_port", stored);
        EXPECT_EQ(remote_settings(db()).port, port) << '"' << stored << '"';
    }
}

TEST_F(RemoteSettingsTest, OnlyExactlyOneTurnsItOnAndOnlyExactlyZeroOpensItBeyondTheLocalNetwork) {
    struct Case {
        std::string stored;
        bool enabled;   // as remote_enabled
        bool lan_only;  // as remote_lan_only
    };
    // The same text goes into both rows, and the two switches read it differently: "no" leaves
    // access off but does not lift the limit to the local network, because only "0" does that.
    const std::vector<Case> cases = {
        {"1", true, true},       {"0", false, false},    {"no", false, true},   {"false", false, true},
        {"true", false, true},   {"yes", false, true},   {"on", false, true},   {"off", false, true},
        {"", false, true},       {" 1", false, true},    {"01", false, true},   {"0 ", false, true},
        {"00", false, true},     {"+0", false, true},
    };
    for (const Case& c : cases) {
        upsert_setting(db(), "remote_enabled", c.stored);
        upsert_setting(db(), "remote_lan_only", c.stored);
        const RemoteSettings read = remote_settings(db());
        EXPECT_EQ(read.enabled, c.enabled) << '"' << c.stored << '"';
        EXPECT_EQ(read.lan_only, c.lan_only) << '"' << c.stored << '"';
    }
}

TEST_F(RemoteSettingsTest, UnreadableSettingsReadAsTheDefaults) {
    // All three values differ from the defaults, so the defaults read after the table is dropped
    // cannot be left over from this save.
    save_remote_settings(db(), {.port = 8443, .enabled = true, .lan_only = false});
    execute(db(), "DROP TABLE settings", {}, Caching::once);
    EXPECT_EQ(remote_settings(db()), RemoteSettings{});
}

TEST_F(RemoteSettingsTest, SavedSettingsReadBackAndAreStoredInTheirPlainForm) {
    // Each switch is saved both on and off, and the first two values set them opposite to each
    // other, so swapping the two rows would show.
    for (const RemoteSettings& saved : {RemoteSettings{.port = 8443, .enabled = true, .lan_only = false},
                                        RemoteSettings{.port = 1024, .enabled = false, .lan_only = true},
                                        RemoteSettings{.port = 65535, .enabled = true, .lan_only = true}}) {
        save_remote_settings(db(), saved);
        EXPECT_EQ(remote_settings(db()), saved);
        EXPECT_EQ(get_setting(db(), "remote_enabled"), saved.enabled ? "1" : "0");
        EXPECT_EQ(get_setting(db(), "remote_port"), std::to_string(saved.port));
        EXPECT_EQ(get_setting(db(), "remote_lan_only"), saved.lan_only ? "1" : "0");
    }
}

TEST_F(RemoteSettingsTest, ASaveThatFailsPartWayLeavesEveryOldValue) {
    const RemoteSettings before{.port = 8443, .enabled = false, .lan_only = true};
    // This save has to come before the trigger is created. The trigger fires on UPDATE, so the
    // rows must already exist for the next save to run into it.
    save_remote_settings(db(), before);
    // The last of the three writes fails, after the other two have been made.
    execute(db(),
            "CREATE TRIGGER refuse_lan_only BEFORE UPDATE ON settings WHEN NEW.key = 'remote_lan_only' "
            "BEGIN SELECT RAISE(ABORT, 'the disk refused it'); END",
            {}, Caching::once);
    const std::string error =
        test::error_of([&] { save_remote_settings(db(), {.port = 9443, .enabled = true, .lan_only = false}); });
    EXPECT_NE(error.find("the disk refused it"), std::string::npos) << error;
    // If the first two writes had stayed, this would read port 9443 and enabled.
    EXPECT_EQ(remote_settings(db()), before);
    // The failed save must also have ended its transaction; one left open would take in whatever
    // this connection writes next.
    EXPECT_FALSE(db().in_transaction());
}

}  // namespace
}  // namespace tw::remote
