// Sending built messages to the test harness's SMTP sink over all three
// kinds of connection, asserting what the sink saved (envelope and bytes),
// the failures as the user reads them, certificate checks against the
// test CA, and that no credential reaches a log.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "base/error.h"
#include "content/compose/build_message.h"
#include "content/smtp/smtp_client.h"
#include "content/smtp/smtp_send.h"
#include "imap/script_server.h"
#include "records/server_endpoints.h"
#include "scripted_smtp_server.h"
#include "sink_records.h"
#include "support/peer_info.h"

namespace {

using namespace tw::content;
using tw::records::Account;

// The account's outgoing server with `secret`, as the operations hand it in.
void send(const Account& account, const std::string& secret, const BuiltMessage& message,
          const SmtpOptions& options = {}) {
    smtp_send(tw::records::smtp_endpoint(account, tw::SecretText(secret)), message, options);
}

void check(const Account& account, const std::string& password, const SmtpOptions& options = {}) {
    smtp_check(tw::records::smtp_endpoint(account, tw::SecretText(password)), options);
}

// Drafts here attach nothing.
std::string no_file(const std::string& path) { throw tw::Error("unexpected read of " + path); }

const nlohmann::json& sink() {
    static const nlohmann::json description = tw::test::read_peer("smtp");
    return description;
}

std::uint16_t sink_port(const std::string& listener) {
    return static_cast<std::uint16_t>(sink()["ports"][listener].get<int>());
}

Account sink_account(const std::string& security, const std::string& listener, const std::string& user) {
    Account a;
    a.id = 1;
    a.email = user;
    a.display_name = "Sender";
    a.auth_type = "password";
    a.username = user;
    a.smtp_host = "localhost";
    a.smtp_port = sink_port(listener);
    a.smtp_security = security;
    a.accept_invalid_certs = true;  // the sink's certificate comes from a test CA
    return a;
}

std::string unique_subject(const std::string& name) {
    return name + "-" + std::to_string(getpid()) + "-" +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

// The sink's records of messages whose bytes hold `marker`.
std::vector<nlohmann::json> saved_with(const std::string& marker) {
    return tw::test::sink_records_with(sink(), marker);
}

BuiltMessage build(const Account& account, const std::string& subject, const std::string& bcc = "") {
    tw::records::DraftInput draft;
    draft.to = "Ann <ann@example.test>";
    draft.cc = "carol@example.test";
    draft.bcc = bcc;
    draft.subject = subject;
    draft.html = "<p>Body</p>\n<p>.leading dot line</p>";
    return build_message(account, draft, no_file);
}

std::string error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const tw::Error& e) {
        return e.what();
    }
    return "";
}

struct DeliveryCase {
    std::string name;
    std::string security;
    std::string listener;
    std::string user;
    std::string auth_type;
    std::string secret;  // "" : the sink's password for the user
};

TEST(SmtpSend, DeliversToTheSinkInEveryMode) {
    const std::vector<DeliveryCase> cases = {
        {"plain", "none", "plain", "alice@example.test", "password", ""},
        {"starttls", "starttls", "starttls", "bob@example.test", "password", ""},
        {"implicit tls", "tls", "smtps", "bob@example.test", "password", ""},
        {"xoauth2", "tls", "smtps", "alice@example.test", "oauth2", "token-alice-smtp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Account account = sink_account(c.security, c.listener, c.user);
        account.auth_type = c.auth_type;
        const std::string secret = c.secret.empty() ? tw::test::peer_password(sink(), c.user) : c.secret;
        const std::string subject = unique_subject(c.listener);
        const BuiltMessage message = build(account, subject, "Hidden <hidden@example.test>, ann@example.test");

        send(account, secret, message);

        const auto saved = saved_with(subject);
        ASSERT_EQ(saved.size(), 1u);
        const auto& record = saved.front();
        EXPECT_EQ(record["listener"], c.listener);
        EXPECT_EQ(record["tls"], c.listener != "plain");
        EXPECT_EQ(record["user"], c.user);
        EXPECT_EQ(record["mail_from"], c.user);
        EXPECT_EQ(record["rcpt_tos"], nlohmann::json({"ann@example.test", "carol@example.test",
                                                      "hidden@example.test", "ann@example.test"}));
        const auto data = tw::base64_decode(record["data_base64"].get<std::string>());
        ASSERT_TRUE(data.has_value());
        const std::string received(data->begin(), data->end());
        EXPECT_EQ(received, *message.raw_without_bcc);
        EXPECT_EQ(received.find("hidden@example.test"), std::string::npos);
    }
}

TEST(SmtpSend, FailuresReadAsTheServerAnswered) {
    struct Case {
        std::string name;
        Account account;
        std::string secret;
        std::string to;
        std::string expected;
    };
    Account wrong_host = sink_account("none", "plain", "alice@example.test");
    Account verified = sink_account("starttls", "starttls", "alice@example.test");
    verified.accept_invalid_certs = false;
    const std::string alice = tw::test::peer_password(sink(), "alice@example.test");
    const std::vector<Case> cases = {
        {"wrong password", sink_account("starttls", "starttls", "alice@example.test"), "not-the-password",
         "ann@example.test", "The mail server refused the message: 535 5.7.8 Authentication credentials invalid"},
        {"refused recipient", sink_account("tls", "smtps", "alice@example.test"), alice,
         "ann@example.test, someone@refused.test",
         "The mail server refused the message: 550 5.1.1 Recipient refused by the test sink"},
        {"no secret, no sign-in", sink_account("none", "plain", "alice@example.test"), "", "ann@example.test",
         "The mail server refused the message: 530 5.7.0 Authentication required"},
        {"untrusted certificate", verified, alice, "ann@example.test", "verify"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string subject = unique_subject("fail");
        tw::records::DraftInput draft;
        draft.to = c.to;
        draft.subject = subject;
        const BuiltMessage message = build_message(c.account, draft, no_file);
        const std::string error = error_of([&] { send(c.account, c.secret, message); });
        if (c.expected == "verify") {
            EXPECT_TRUE(error.starts_with("The mail server refused the message: ")) << error;
            EXPECT_NE(error.find("certificate"), std::string::npos) << error;
        } else {
            EXPECT_EQ(error, c.expected);
        }
        EXPECT_TRUE(saved_with(subject).empty());
    }
}

TEST(SmtpSend, RefusesBeforeConnecting) {
    tw::test::ScriptedSmtpServer server;  // would take anything
    Account account = sink_account("none", "plain", "me@example.test");
    account.smtp_port = server.port();
    const auto with = [&](auto change) {
        Account a = account;
        change(a);
        return a;
    };
    struct Case {
        std::string name;
        Account account;
        std::string to;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"none to another host", with([](Account& a) { a.smtp_host = "10.0.0.1"; }), "ann@example.test",
         "Outgoing mail must use SSL/TLS or STARTTLS"},
        {"none to a name of this computer", with([](Account& a) { a.smtp_host = "localhost.localdomain"; }),
         "ann@example.test", "Outgoing mail must use SSL/TLS or STARTTLS"},
        {"no recipient", account, "", "Add at least one recipient"},
        {"bad sender", with([](Account& a) { a.email = "not an address"; }), "ann@example.test",
         "The account's email address is not valid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tw::records::DraftInput draft;
        draft.to = c.to;
        const BuiltMessage message = build_message(c.account, draft, no_file);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(error_of([&] { send(c.account, "pw", message); }), c.expected);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    }
    BuiltMessage typed{"raw", "me@example.test", {"ann@example.test", "annexample.test", "x"}, std::nullopt};
    EXPECT_EQ(error_of([&] { send(account, "pw", typed); }), "\"annexample.test\" is not a valid email address");
    EXPECT_FALSE(server.message_completed());
}

TEST(SmtpSend, SignInThatNeverHappensIsAFailure) {
    {
        tw::test::ScriptedSmtpServer server;
        Account account = sink_account("none", "plain", "me@example.test");
        account.smtp_port = server.port();
        const BuiltMessage message = build(account, "unsigned");
        EXPECT_EQ(error_of([&] { send(account, "secret", message); }),
                  "The mail server refused the message: the server did not complete the sign-in");
        EXPECT_FALSE(server.message_completed());
    }
    {
        tw::test::ScriptedSmtpServer server;
        Account account = sink_account("none", "plain", "me@example.test");
        account.smtp_port = server.port();
        EXPECT_EQ(error_of([&] { check(account, "secret"); }),
                  "localhost:" + std::to_string(server.port()) + " (the server did not complete the sign-in)");
    }
    {
        // Without a stored secret nothing is expected of the server.
        tw::test::ScriptedSmtpServer server;
        Account account = sink_account("none", "plain", "me@example.test");
        account.smtp_port = server.port();
        send(account, "", build(account, "anonymous"));
        EXPECT_TRUE(server.message_completed());
        EXPECT_FALSE(server.saw_auth());
    }
}

TEST(SmtpCheck, SignsInOrNamesTheServersAnswer) {
    struct Case {
        std::string security;
        std::string listener;
        std::string user;
        std::string password;  // "" : the right one
        std::string expected;  // "" : success; else the text in the brackets
    };
    const std::vector<Case> cases = {
        {"none", "plain", "alice@example.test", "", ""},
        {"starttls", "starttls", "bob@example.test", "", ""},
        {"tls", "smtps", "alice@example.test", "", ""},
        {"tls", "smtps", "alice@example.test", "wrong", "535 5.7.8 Authentication credentials invalid"},
        {"none", "plain", "bob@example.test", "wrong", "535 5.7.8 Authentication credentials invalid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.listener + " " + c.user + " " + c.password);
        Account account = sink_account(c.security, c.listener, c.user);
        account.auth_type = "oauth2";  // never changes how the check signs in
        const std::string password = c.password.empty() ? tw::test::peer_password(sink(), c.user) : c.password;
        const std::string error = error_of([&] { check(account, password); });
        if (c.expected.empty()) {
            EXPECT_EQ(error, "");
        } else {
            EXPECT_EQ(error, "localhost:" + std::to_string(account.smtp_port) + " (" + c.expected + ")");
        }
    }
    Account remote = sink_account("none", "plain", "alice@example.test");
    remote.smtp_host = "192.0.2.1";
    EXPECT_EQ(error_of([&] { check(remote, "pw"); }), "Outgoing mail must use SSL/TLS or STARTTLS");
}

TEST(SmtpSend, NoCredentialReachesALog) {
    const std::string alice = tw::test::peer_password(sink(), "alice@example.test");
    const std::string plain_blob = std::string("\0alice@example.test\0", 20) + alice;
    const std::vector<std::string> secrets = {
        alice, "wrong-secret-text", "token-alice-smtp",
        tw::base64_encode({reinterpret_cast<const std::uint8_t*>(plain_blob.data()), plain_blob.size()}),
        tw::base64_encode({reinterpret_cast<const std::uint8_t*>(alice.data()), alice.size()}),
    };
    std::vector<std::string> errors;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    for (const std::string listener : {"plain", "starttls", "smtps"}) {
        const std::string security = listener == "plain" ? "none" : listener == "smtps" ? "tls" : "starttls";
        Account account = sink_account(security, listener, "alice@example.test");
        const BuiltMessage message = build(account, unique_subject("log"));
        errors.push_back(error_of([&] { send(account, alice, message); }));
        errors.push_back(error_of([&] { send(account, "wrong-secret-text", message); }));
        errors.push_back(error_of([&] { check(account, "wrong-secret-text"); }));
        account.auth_type = "oauth2";
        errors.push_back(error_of([&] { send(account, "token-alice-smtp", message); }));
    }
    const std::string logged = testing::internal::GetCapturedStderr() + testing::internal::GetCapturedStdout();
    for (const std::string& secret : secrets) {
        EXPECT_EQ(logged.find(secret), std::string::npos) << "logged: " << secret;
        for (const std::string& error : errors) EXPECT_EQ(error.find(secret), std::string::npos) << error;
    }
    EXPECT_EQ(errors[0], "");
    EXPECT_NE(errors[1], "");
}

// The limit bounds each wait for the server, not the whole transfer: a
// silent server is left after about the limit, while a message that takes
// several times the limit to be read, steadily, still goes through.
TEST(SmtpClient, LimitsWaitingNotTransferring) {
    using namespace std::chrono;
    const auto endpoint_for = [](std::uint16_t port) {
        SmtpSettings settings;
        settings.host = "127.0.0.1";
        settings.port = port;
        settings.transport = {SmtpSecurity::plain, false, {}};
        settings.wait_limit = seconds(3);
        return settings;
    };
    const SmtpEnvelope envelope{"me@example.test", {"ann@example.test"}};
    {
        tw::test::ScriptedSmtpServer server({.silent_after_greeting = true});
        const auto started = steady_clock::now();
        const SmtpResult result = smtp_deliver(endpoint_for(server.port()), envelope, "Subject: x\r\n\r\nx\r\n");
        const auto waited = steady_clock::now() - started;
        EXPECT_TRUE(result.has_value());
        EXPECT_GE(waited, milliseconds(2500));
        EXPECT_LT(waited, seconds(10));
    }
    {
        tw::test::ScriptedSmtpServer server({.pause_per_chunk = milliseconds(20)});
        std::string data = "Subject: big\r\n\r\n";
        while (data.size() < 2'000'000) data += std::string(76, 'x') + "\r\n";
        const auto started = steady_clock::now();
        const SmtpResult result = smtp_deliver(endpoint_for(server.port()), envelope, data);
        const auto took = steady_clock::now() - started;
        EXPECT_EQ(result, std::nullopt) << result->text;
        EXPECT_TRUE(server.message_completed());
        EXPECT_GT(took, seconds(4)) << "the transfer was too quick to show anything";
    }
}

// With invalid certificates refused, the sink's certificate verifies once
// the test CA is trusted besides the system's roots: over STARTTLS and
// implicit TLS, for a send and for the check.
TEST(SmtpSend, VerifiedTlsWithTheTestCa) {
    const SmtpOptions trusting{sink()["ca_cert"].get<std::string>()};
    for (const auto& [security, listener] : {std::pair{"starttls", "starttls"}, std::pair{"tls", "smtps"}}) {
        SCOPED_TRACE(listener);
        Account account = sink_account(security, listener, "alice@example.test");
        account.accept_invalid_certs = false;
        const std::string password = tw::test::peer_password(sink(), "alice@example.test");
        const std::string subject = unique_subject(std::string("verified-") + listener);
        const BuiltMessage message = build(account, subject);

        EXPECT_EQ(error_of([&] { send(account, password, message, trusting); }), "");
        EXPECT_EQ(error_of([&] { check(account, password, trusting); }), "");

        const auto saved = saved_with(subject);
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved.front()["tls"], true);
        EXPECT_EQ(saved.front()["user"], "alice@example.test");
    }
}

// Servers the client must refuse although their certificates come from a
// trusted CA: one whose certificate names another host, one that speaks
// only TLS 1.1. A CA file that cannot be read fails the connection too.
TEST(SmtpCheck, RefusesWrongHostNamesOldTlsAndUnreadableRoots) {
    struct Case {
        std::string name;
        tw::test::ScriptOptions server;
        bool accept_invalid;
        bool trust_ca;
        std::string expected_in_error;
    };
    const std::vector<Case> cases = {
        {"certificate for another host", {.implicit_tls = true, .cert_name = "other.test"}, false, true,
         "subject name matches target host name 'localhost'"},
        {"TLS 1.1 only", {.implicit_tls = true, .tls_1_1_only = true}, true, true, "protocol version"},
        {"unreadable roots file", {.implicit_tls = true}, false, false,
         "the file of additional trusted certificates could not be read"},
    };
    for (const auto& c : cases) {
        for (const bool sending : {false, true}) {
            SCOPED_TRACE(c.name + (sending ? ", sending" : ", checking"));
            tw::test::ScriptServer server({tw::test::send("220 ready\r\n"), tw::test::hang_up()}, c.server);
            Account account = sink_account("tls", "smtps", "alice@example.test");
            account.smtp_port = server.port();
            account.accept_invalid_certs = c.accept_invalid;
            const SmtpOptions options{c.trust_ca ? server.ca_file() : "/nonexistent/roots.pem"};
            const std::string prefix = sending ? "The mail server refused the message: "
                                               : "localhost:" + std::to_string(server.port()) + " (";
            const std::string error = error_of([&] {
                if (sending)
                    send(account, "pw", build(account, "refused"), options);
                else
                    check(account, "pw", options);
            });
            EXPECT_TRUE(error.starts_with(prefix)) << error;
            EXPECT_NE(error.find(c.expected_in_error, prefix.size()), std::string::npos) << error;
            server.finish();
        }
    }
}

// A port nothing listens on is "could not reach", as for the IMAP check.
TEST(SmtpCheck, UnreachableServerReadsCouldNotReach) {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    close(probe);  // the port is now closed: connections are refused
    const auto port = ntohs(address.sin_port);
    for (const auto& [security, host] : {std::pair{"none", "127.0.0.1"}, std::pair{"tls", "127.0.0.1"}}) {
        Account account = sink_account(security, "plain", "alice@example.test");
        account.smtp_host = host;
        account.smtp_port = port;
        EXPECT_EQ(error_of([&] { check(account, "pw"); }), "could not reach 127.0.0.1:" + std::to_string(port));
        EXPECT_TRUE(error_of([&] { send(account, "pw", build(account, "unreachable")); })
                        .starts_with("The mail server refused the message: "));
    }
}

}  // namespace
