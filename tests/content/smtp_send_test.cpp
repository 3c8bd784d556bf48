// Sending built messages to the test harness's SMTP sink over all three
// kinds of connection, asserting what the sink saved (envelope and bytes),
// the failures as the user reads them, and that no credential reaches a log.
#include <gtest/gtest.h>

#include <chrono>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "content/compose/build_message.h"
#include "content/smtp/smtp_client.h"
#include "content/smtp/smtp_send.h"
#include "scripted_smtp_server.h"
#include "sink_records.h"
#include "staging_keys.h"
#include "base/base64.h"
#include "support/peer_info.h"

namespace {

using namespace tw::content;
using tw::records::Account;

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
    tw::test::KeyedDataDir data;
    tw::records::DraftInput draft;
    draft.to = "Ann <ann@example.test>";
    draft.cc = "carol@example.test";
    draft.bcc = bcc;
    draft.subject = subject;
    draft.html = "<p>Body</p>\n<p>.leading dot line</p>";
    return build_message(data.path(), account, draft);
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

        smtp_send(account, secret, message);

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
        tw::test::KeyedDataDir data;
        tw::records::DraftInput draft;
        draft.to = c.to;
        draft.subject = subject;
        const BuiltMessage message = build_message(data.path(), c.account, draft);
        const std::string error = error_of([&] { smtp_send(c.account, c.secret, message); });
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
        tw::test::KeyedDataDir data;
        tw::records::DraftInput draft;
        draft.to = c.to;
        const BuiltMessage message = build_message(data.path(), c.account, draft);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(error_of([&] { smtp_send(c.account, "pw", message); }), c.expected);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    }
    BuiltMessage typed{"raw", "me@example.test", {"ann@example.test", "annexample.test", "x"}, std::nullopt};
    EXPECT_EQ(error_of([&] { smtp_send(account, "pw", typed); }), "\"annexample.test\" is not a valid email address");
    EXPECT_FALSE(server.message_completed());
}

TEST(SmtpSend, SignInThatNeverHappensIsAFailure) {
    {
        tw::test::ScriptedSmtpServer server;
        Account account = sink_account("none", "plain", "me@example.test");
        account.smtp_port = server.port();
        const BuiltMessage message = build(account, "unsigned");
        EXPECT_EQ(error_of([&] { smtp_send(account, "secret", message); }),
                  "The mail server refused the message: the server did not complete the sign-in");
        EXPECT_FALSE(server.message_completed());
    }
    {
        tw::test::ScriptedSmtpServer server;
        Account account = sink_account("none", "plain", "me@example.test");
        account.smtp_port = server.port();
        EXPECT_EQ(error_of([&] { smtp_check(account, "secret"); }),
                  "localhost:" + std::to_string(server.port()) + " (the server did not complete the sign-in)");
    }
    {
        // Without a stored secret nothing is expected of the server.
        tw::test::ScriptedSmtpServer server;
        Account account = sink_account("none", "plain", "me@example.test");
        account.smtp_port = server.port();
        smtp_send(account, "", build(account, "anonymous"));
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
        const std::string error = error_of([&] { smtp_check(account, password); });
        if (c.expected.empty()) {
            EXPECT_EQ(error, "");
        } else {
            EXPECT_EQ(error, "localhost:" + std::to_string(account.smtp_port) + " (" + c.expected + ")");
        }
    }
    Account remote = sink_account("none", "plain", "alice@example.test");
    remote.smtp_host = "192.0.2.1";
    EXPECT_EQ(error_of([&] { smtp_check(remote, "pw"); }), "Outgoing mail must use SSL/TLS or STARTTLS");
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
        errors.push_back(error_of([&] { smtp_send(account, alice, message); }));
        errors.push_back(error_of([&] { smtp_send(account, "wrong-secret-text", message); }));
        errors.push_back(error_of([&] { smtp_check(account, "wrong-secret-text"); }));
        account.auth_type = "oauth2";
        errors.push_back(error_of([&] { smtp_send(account, "token-alice-smtp", message); }));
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
        SmtpEndpoint endpoint;
        endpoint.host = "127.0.0.1";
        endpoint.port = port;
        endpoint.transport = {SmtpSecurity::plain, false};
        endpoint.wait_limit = seconds(3);
        return endpoint;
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
        EXPECT_EQ(result, std::nullopt) << *result;
        EXPECT_TRUE(server.message_completed());
        EXPECT_GT(took, seconds(4)) << "the transfer was too quick to show anything";
    }
}

}  // namespace
