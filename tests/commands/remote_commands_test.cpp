// The remote-access commands on the running client: hostile arguments
// refused with their texts before anything is saved, settings saved and
// applied at once with the status as the answer (a start that fails shows in
// it), a new certificate served on the same port, and a device forgotten.
#include <string>
#include <vector>

#include "commands/command_fixture.h"
#include "records/command_args.h"
#include "remote/server_certificate.h"
#include "remote/tls_probe.h"
#include "store/db/query.h"

namespace tw::commands {
namespace {

using nlohmann::json;

// Given to numbers that fit in 16 bits but are too low, such as 0, 80 and 1023. 65536 never gets
// this far, as it already fails to be read as a u16.
constexpr const char* kPortRangeText = "Choose a port number from 1024 to 65535";

// The port is taken as json so that a test can also send a string, a fraction or null. Arguments
// spell the key lanOnly, while the status answers it as lan_only.
json configure_args(const json& port, bool enabled = true, bool lan_only = true) {
    return {{"enabled", enabled}, {"port", port}, {"lanOnly", lan_only}};
}

class RemoteCommandsTest : public tw::test::CommandFixture {
protected:
    void SetUp() override {
        CommandFixture::SetUp();
        desktop_->setup_app();
        ASSERT_NE(desktop_->state(), nullptr);
    }

    // Asks anew with a command of its own, so a test can hold it against the status that another
    // command answered.
    json status() { return run("remote_status")["ok"]; }
};

// Arguments are refused in two stages, each with its own text: first a value that cannot be read
// as its type, then a port that can be read but is out of range.
TEST_F(RemoteCommandsTest, HostileArgumentsAreRefusedAndNothingIsSaved) {
    struct Case {
        std::string name;
        json args;
        std::string error;
    };
    // Builds the text for an argument that cannot be read, from the command, the key and the
    // reason.
    auto unreadable = [](const std::string& name, const std::string& key, const std::string& reason) {
        return records::invalid_args_text(name, key, reason);
    };
    // The neighbours matter here. A null port is an invalid type while an absent one is a missing
    // key, and the number 1 is not taken as true.
    const std::vector<Case> cases = {
        {"remote_configure", configure_args(80), kPortRangeText},
        {"remote_configure", configure_args(1023), kPortRangeText},
        {"remote_configure", configure_args(0), kPortRangeText},
        {"remote_configure", configure_args(65536), unreadable("remote_configure", "port",
                                                               "invalid value: integer `65536`, expected u16")},
        {"remote_configure", configure_args(-8443), unreadable("remote_configure", "port",
                                                               "invalid value: integer `-8443`, expected u16")},
        {"remote_configure", configure_args("8443"), unreadable("remote_configure", "port",
                                                                "invalid type: string \"8443\", expected u16")},
        {"remote_configure", configure_args(1.5), unreadable("remote_configure", "port",
                                                             "invalid type: floating point `1.5`, expected u16")},
        {"remote_configure", configure_args(nullptr), unreadable("remote_configure", "port",
                                                                 "invalid type: null, expected u16")},
        {"remote_configure", {{"enabled", true}, {"lanOnly", false}},
         unreadable("remote_configure", "port", "command remote_configure missing required key port")},
        {"remote_configure", {{"enabled", true}, {"port", 8443}},
         unreadable("remote_configure", "lanOnly", "command remote_configure missing required key lanOnly")},
        {"remote_configure", {{"enabled", 1}, {"port", 8443}, {"lanOnly", true}},
         unreadable("remote_configure", "enabled", "invalid type: integer `1`, expected a boolean")},
        {"remote_disconnect", json::object(),
         unreadable("remote_disconnect", "deviceId", "command remote_disconnect missing required key deviceId")},
        {"remote_disconnect", {{"deviceId", 7}},
         unreadable("remote_disconnect", "deviceId", "invalid type: integer `7`, expected a string")},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.name, c.args), error(c.error)) << c.name << " " << c.args.dump();
    // The port cases all ask for enabled, so a refusal that saved even part of its arguments would
    // show up here as a changed setting.
    const json shown = status();
    EXPECT_EQ(shown["enabled"], false);
    EXPECT_EQ(shown["port"], 47900);
    EXPECT_EQ(shown["running"], false);
}

// The order is read from the answer's raw text, because nlohmann::json sorts an object's keys when
// it parses them and the sent order would be lost.
TEST_F(RemoteCommandsTest, TheStatusComesWithItsKeysInTheirOrder) {
    auto pending = dispatch("remote_status", json::object());
    ASSERT_TRUE(answer_of(*pending).contains("ok"));
    const std::string text = *pending->text;
    // Zero works as the starting point: the text opens with a brace, so even the first key is
    // found at a later position.
    std::size_t last = 0;
    for (const char* key : {"enabled", "running", "port", "lan_only", "fingerprint", "error", "addresses", "devices",
                            "failures"}) {
        // The quotes and the colon make the search match a whole key, not the same word inside
        // another text.
        const std::size_t at = text.find("\"" + std::string(key) + "\":");
        ASSERT_NE(at, std::string::npos) << key << " in " << text;
        EXPECT_GT(at, last) << key << " in " << text;
        last = at;
    }
    // No server has been started in this test, so there is no fingerprint to show.
    EXPECT_EQ(status()["fingerprint"], nullptr);
}

// Checks the answer from both sides: against the certificate a client receives on the port, and
// against a status asked for afterwards.
TEST_F(RemoteCommandsTest, ConfigureSavesStartsAndAnswersTheStatusOfTheServerNowRunning) {
    const std::uint16_t port = test::free_port();
    const json on = run("remote_configure", configure_args(port, true, false))["ok"];
    EXPECT_EQ(on["enabled"], true);
    EXPECT_EQ(on["running"], true);
    EXPECT_EQ(on["port"], port);
    EXPECT_EQ(on["lan_only"], false);
    EXPECT_EQ(on["error"], nullptr);
    // The probe connects to the port, so this also shows that the server was already listening
    // when the command answered.
    EXPECT_EQ(on["fingerprint"], test::served_fingerprint(port));
    EXPECT_EQ(status(), on);

    const json off = run("remote_configure", configure_args(port, false, true))["ok"];
    EXPECT_EQ(off["enabled"], false);
    EXPECT_EQ(off["running"], false);
    EXPECT_EQ(off["lan_only"], true);
    EXPECT_EQ(off["fingerprint"], nullptr);
    // The probe can no longer connect, so the port was closed by the time the command answered.
    EXPECT_TRUE(test::served_fingerprint(port).starts_with("refused: "));

    // The lowest port allowed is saved and answered like any other.
    const json lowest = run("remote_configure", configure_args(1024, false))["ok"];
    // One above the 1023 refused earlier. It is saved with enabled off, so the test does not
    // depend on the port being free on this machine.
    EXPECT_EQ(lowest["port"], 1024);
    EXPECT_EQ(lowest["enabled"], false);
}

// Saving and starting are separate results: the settings are kept although the port is taken, so
// enabled is true while running is false.
TEST_F(RemoteCommandsTest, AStartThatFailsIsAnsweredInTheStatusNotAsTheCommandsError) {
    test::BoundPort taken(true);
    const json failed = run("remote_configure", configure_args(taken.port()))["ok"];
    EXPECT_EQ(failed["running"], false);
    EXPECT_EQ(failed["enabled"], true);
    EXPECT_EQ(failed["error"], "Port " + std::to_string(taken.port()) +
                                   " is already in use by another program. Choose another port.");
    // The certificate is already in the data folder although nothing serves it, and the status
    // shows its fingerprint.
    EXPECT_EQ(failed["fingerprint"], remote::load_remote_cert(data_dir_).fingerprint);

    // Moving to a free port starts the server and clears the earlier error.
    const std::uint16_t free = test::free_port();
    const json running = run("remote_configure", configure_args(free))["ok"];
    EXPECT_EQ(running["running"], true);
    EXPECT_EQ(running["error"], nullptr);
}

// A different fingerprint alone would not do, since the old certificate might still be in use. The
// probe shows that the running server presents the new one.
TEST_F(RemoteCommandsTest, ANewCertificateIsServedOnTheSamePortAndAnswered) {
    const std::uint16_t port = test::free_port();
    const json before = run("remote_configure", configure_args(port))["ok"];
    ASSERT_EQ(before["running"], true);
    const json after = run("remote_new_certificate")["ok"];
    EXPECT_EQ(after["running"], true);
    EXPECT_EQ(after["port"], port);
    EXPECT_NE(after["fingerprint"], before["fingerprint"]);
    EXPECT_EQ(after["fingerprint"], test::served_fingerprint(port));
}

TEST_F(RemoteCommandsTest, DisconnectForgetsTheDeviceForEveryAccount) {
    {
        // The block hands the database lock back before the commands below need the database.
        auto db = desktop_->state()->db.lock();
        db->execute_batch(
            "INSERT INTO accounts(id, name, email, username, imap_host, imap_port, imap_security, smtp_host, "
            "smtp_port, smtp_security) VALUES(1, 'a', 'a@example.org', 'a', 'h', 993, 'tls', 'h', 465, 'tls'), "
            "(2, 'b', 'b@example.org', 'b', 'h', 993, 'tls', 'h', 465, 'tls');"
            "INSERT INTO remote_devices(account_id, device_id, token_hash, name, created, last_seen, last_addr) "
            "VALUES(1, 'laptop', 'h1', 'Laptop', 5, 50, '10.0.0.2'), (2, 'laptop', 'h2', 'Laptop', 5, 40, '10.0.0.3'),"
            " (2, 'phone', 'h3', 'Phone', 5, 30, '10.0.0.4');");
    }
    // Three rows make two devices, because the laptop's rows for both accounts are shown as one.
    const json listed = status()["devices"];
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0], (json{{"device_id", "laptop"}, {"name", "Laptop"}, {"accounts", {"a@example.org", "b@example.org"}},
                               {"last_seen", 50}, {"address", "10.0.0.2"}, {"connected", false},
                               {"remembered", true}}));
    // Both laptop rows have to go. If the one of the second account stayed, the laptop would still
    // be listed.
    const json after = run("remote_disconnect", {{"deviceId", "laptop"}})["ok"];
    ASSERT_EQ(after["devices"].size(), 1u);
    EXPECT_EQ(after["devices"][0]["device_id"], "phone");
    // An id that no device has is not an error: the answer is the status with the list unchanged.
    EXPECT_EQ(run("remote_disconnect", {{"deviceId", "../../etc"}})["ok"]["devices"], after["devices"]);
}

}  // namespace
}  // namespace tw::commands
