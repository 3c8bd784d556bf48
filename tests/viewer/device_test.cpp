// This computer's identity towards the Host: its name, and the device tokens
// of remembered sign-ins in a real (private) keyring.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <optional>
#include <string>

#include "store/file_io.h"
#include "support/temp_dir.h"
#include "viewer/device_identity.h"
#include "viewer/device_tokens.h"
#include "viewer/viewer_state.h"

namespace tw::viewer {
namespace {
namespace fs = std::filesystem;

TEST(ViewerDeviceName, IsTheTrimmedHostnameOrTheGeneralName) {
    test::TempDir dir;
    struct Case {
        const char* name;
        std::optional<std::string> file;
        std::string expected;
    };
    // Blanks are trimmed at both ends only, so "desk 7" keeps its inner one. The Unicode case has
    // an ideographic space in front and a no-break space behind, which a trim limited to ASCII
    // would leave in place. Whatever ends up empty gets the general name.
    const Case cases[] = {
        {"a plain name", "desk-7\n", "desk-7"},
        {"blanks around", " \t desk 7 \r\n\n", "desk 7"},
        {"Unicode blanks around", "\u3000Büro\u00a0\n", "Büro"},
        {"white space only", " \n\t\n", "Linux computer"},
        {"empty", "", "Linux computer"},
        {"missing", std::nullopt, "Linux computer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / c.name;
        // A case without content creates no file at all, which tests a missing file separately
        // from an empty one.
        if (c.file) std::ofstream(file, std::ios::binary) << *c.file;
        EXPECT_EQ(read_device_name(file), c.expected);
    }
    EXPECT_EQ(read_device_name(dir.path()), "Linux computer");  // a folder cannot be read
}

TEST(ViewerDeviceTokens, TheTestServiceIsUsedWheneverTheFolderVariableIsSet) {
    ::unsetenv("TANGLEWICK_REMOTE_DIR");
    EXPECT_EQ(token_service_name(), "Tanglewick Remote");
    ::setenv("TANGLEWICK_REMOTE_DIR", "", 1);
    // The variable is set but empty: its presence decides, not its value.
    EXPECT_EQ(token_service_name(), "Tanglewick Remote-test");
    const store::SecretEntry entry = token_entry("fe80::1", 47900, "  ann@example.org\n");
    EXPECT_EQ(entry.service, "Tanglewick Remote-test");
    // The user part is host:port/address, with the address trimmed. An IPv6 host goes in as it is,
    // without brackets, so fe80::1 and port 47900 give fe80::1:47900.
    EXPECT_EQ(entry.user, "fe80::1:47900/ann@example.org");
}

// Against the session's real Secret Service.
class ViewerKeyring : public ::testing::Test {
protected:
    // Set before any token call, so these tests write under the test service and leave the entries
    // of an installed viewer alone.
    void SetUp() override { ::setenv("TANGLEWICK_REMOTE_DIR", (home_ / "remote").c_str(), 1); }
    void TearDown() override { ::unsetenv("TANGLEWICK_REMOTE_DIR"); }

    test::TempDir home_;
};

TEST_F(ViewerKeyring, ATokenIsKeptPerHostPortAndAddress) {
    EXPECT_FALSE(read_device_token("host.lan", 47900, "ann@example.org"));
    // Stored with blanks around the address and read back below without them: both must lead to
    // the same entry.
    ASSERT_TRUE(remember_device_token("host.lan", 47900, " ann@example.org ", "token-A"));
    // Same host and address but another port, so it must not overwrite token-A, and it has to
    // survive the deletions below.
    ASSERT_TRUE(remember_device_token("host.lan", 47901, "ann@example.org", "token-B"));
    EXPECT_EQ(read_device_token("host.lan", 47900, "ann@example.org"), "token-A");
    EXPECT_EQ(read_device_token("host.lan", 47901, "ann@example.org"), "token-B");
    EXPECT_FALSE(read_device_token("other.lan", 47900, "ann@example.org"));

    // Remembering again replaces the token in place.
    ASSERT_TRUE(remember_device_token("host.lan", 47900, "ann@example.org", "token-C"));
    EXPECT_EQ(read_device_token("host.lan", 47900, "ann@example.org"), "token-C");
    delete_device_token("host.lan", 47900, "ann@example.org");
    delete_device_token("host.lan", 47900, "ann@example.org");  // a missing entry is no failure
    EXPECT_FALSE(read_device_token("host.lan", 47900, "ann@example.org"));
    EXPECT_EQ(read_device_token("host.lan", 47901, "ann@example.org"), "token-B");
}

TEST_F(ViewerKeyring, ForgettingDeletesEveryRememberedTokenAndSavesTheEmptyList) {
    // The setup gets its environment through this function, so the viewer's folder lies inside the
    // temporary home and every other variable counts as unset.
    const auto state = setup_viewer_state([this](const char* name) -> std::optional<std::string> {
        if (std::string(name) == "TANGLEWICK_REMOTE_DIR") return (home_ / "remote").string();
        if (std::string(name) == "HOME") return home_.path().string();
        return std::nullopt;
    });
    {
        // The block ends the lock before save_config works on the same state.
        auto config = state->config.lock();
        config->host = "host.lan";
        config->port = 47900;
        config->remembered = {"ann@example.org", "bo@example.org"};
    }
    save_config(*state);
    for (const char* email : {"ann@example.org", "bo@example.org"}) {
        ASSERT_TRUE(remember_device_token("host.lan", 47900, email, std::string("token of ") + email));
    }
    // A token for another host. Its address is on the remembered list, but forgetting goes by the
    // record's own host and port, so this one stays.
    ASSERT_TRUE(remember_device_token("other.lan", 47900, "ann@example.org", "kept"));

    forget_device_tokens(*state);

    EXPECT_TRUE(state->config.lock()->remembered.empty());
    EXPECT_EQ(state->config.lock()->host, "host.lan");
    // Reads the file itself, since an emptied list in memory alone would bring the addresses back
    // at the next start.
    const Config saved = parse_config(store::read_whole_file(home_ / "remote/remote.json"));
    EXPECT_TRUE(saved.remembered.empty());
    // Only the sign-ins are forgotten; the host stays in the record.
    EXPECT_EQ(saved.host, "host.lan");
    EXPECT_FALSE(read_device_token("host.lan", 47900, "ann@example.org"));
    EXPECT_FALSE(read_device_token("host.lan", 47900, "bo@example.org"));
    EXPECT_EQ(read_device_token("other.lan", 47900, "ann@example.org"), "kept");
}

}  // namespace
}  // namespace tw::viewer
