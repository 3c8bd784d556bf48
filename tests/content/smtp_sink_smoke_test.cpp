// Proves the SMTP sink is wired as the sending tests expect: libcurl delivers
// over each listener with the sink's CA verified, every way of signing in is
// checked, a refused recipient and a bad sign-in fail the way libcurl reports
// them, and the sink records exactly what it accepted.
#include <chrono>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sink_records.h"
#include "support/peer_info.h"

namespace {

struct CurlFree {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Curl = std::unique_ptr<CURL, CurlFree>;
using CurlList = std::unique_ptr<curl_slist, CurlFree>;

struct Upload {
    std::string data;
    std::size_t sent = 0;
};

std::size_t read_upload(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* upload = static_cast<Upload*>(user);
    const std::size_t n = std::min(size * count, upload->data.size() - upload->sent);
    upload->data.copy(buffer, n, upload->sent);
    upload->sent += n;
    return n;
}

struct SendCase {
    std::string name;
    std::string listener;        // "plain", "starttls" or "smtps"
    std::string user;            // empty: no sign-in at all
    std::string password;        // empty: the user's own
    std::string bearer;          // XOAUTH2 instead of a password
    std::string login_options;   // e.g. "AUTH=LOGIN"
    std::vector<std::string> recipients;
    CURLcode expected;
    std::string url_host = "localhost";
    bool use_test_ca = true;
};

std::string unique_marker(const std::string& name) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return name + "-" + std::to_string(getpid()) + "-" + std::to_string(now);
}

void set_tls(CURL* curl, const nlohmann::json& sink, const SendCase& c) {
    const std::string ca = c.use_test_ca ? sink["ca_cert"].get<std::string>()
                                         : "/etc/ssl/certs/ca-certificates.crt";
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (c.listener == "starttls") curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
}

void set_sign_in(CURL* curl, const nlohmann::json& sink, const SendCase& c) {
    if (c.user.empty()) return;
    curl_easy_setopt(curl, CURLOPT_USERNAME, c.user.c_str());
    if (!c.bearer.empty()) {
        curl_easy_setopt(curl, CURLOPT_XOAUTH2_BEARER, c.bearer.c_str());
    } else {
        const std::string password =
            c.password.empty() ? tw::test::peer_password(sink, c.user) : c.password;
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.c_str());
    }
    if (!c.login_options.empty()) curl_easy_setopt(curl, CURLOPT_LOGIN_OPTIONS, c.login_options.c_str());
}

// Sends one message as the case describes and returns libcurl's verdict.
CURLcode send(const nlohmann::json& sink, const SendCase& c, const std::string& marker) {
    Curl curl(curl_easy_init());
    const int port = sink["ports"][c.listener].get<int>();
    const std::string scheme = c.listener == "smtps" ? "smtps" : "smtp";
    const std::string url = scheme + "://" + c.url_host + ":" + std::to_string(port);
    // Names resolve to the sink's loopback address, so the certificate check
    // sees exactly the name under test.
    CurlList resolve(curl_slist_append(nullptr, (c.url_host + ":" + std::to_string(port) +
                                                 ":127.0.0.1").c_str()));
    CurlList recipients;
    for (const auto& r : c.recipients)
        recipients.reset(curl_slist_append(recipients.release(), ("<" + r + ">").c_str()));
    Upload upload{"From: sender@example.test\r\nTo: " + c.recipients.front() +
                  "\r\nSubject: " + marker + "\r\n\r\nBody of " + marker + ".\r\n"};

    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_RESOLVE, resolve.get());
    curl_easy_setopt(curl.get(), CURLOPT_MAIL_FROM, "<sender@example.test>");
    curl_easy_setopt(curl.get(), CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(curl.get(), CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_READFUNCTION, read_upload);
    curl_easy_setopt(curl.get(), CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl.get(), CURLOPT_INFILESIZE, static_cast<long>(upload.data.size()));
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 20L);
    set_tls(curl.get(), sink, c);
    set_sign_in(curl.get(), sink, c);
    return curl_easy_perform(curl.get());
}

const std::vector<SendCase>& cases() {
    static const std::vector<SendCase> table = {
        {"plain-auth-plain", "plain", "alice@example.test", "", "", "", {"rcpt@example.test"}, CURLE_OK},
        {"plain-auth-login", "plain", "bob@example.test", "", "", "AUTH=LOGIN", {"rcpt@example.test"}, CURLE_OK},
        {"starttls", "starttls", "alice@example.test", "", "", "", {"one@example.test", "two@example.test"}, CURLE_OK},
        {"smtps", "smtps", "bob@example.test", "", "", "", {"rcpt@example.test"}, CURLE_OK},
        {"smtps-by-ip", "smtps", "alice@example.test", "", "", "", {"rcpt@example.test"}, CURLE_OK, "127.0.0.1"},
        {"xoauth2", "smtps", "alice@example.test", "", "token-alice-smtp", "", {"rcpt@example.test"}, CURLE_OK},
        {"xoauth2-bad-token", "starttls", "alice@example.test", "", "token-wrong", "", {"rcpt@example.test"}, CURLE_LOGIN_DENIED},
        {"xoauth2-other-user", "starttls", "bob@example.test", "", "token-alice-smtp", "", {"rcpt@example.test"}, CURLE_LOGIN_DENIED},
        {"wrong-password", "plain", "alice@example.test", "not-the-password", "", "", {"rcpt@example.test"}, CURLE_LOGIN_DENIED},
        {"no-sign-in", "plain", "", "", "", "", {"rcpt@example.test"}, CURLE_SEND_ERROR},
        {"refused-recipient", "plain", "alice@example.test", "", "", "", {"someone@refused.test"}, CURLE_SEND_ERROR},
        {"untrusted-ca", "starttls", "alice@example.test", "", "", "", {"rcpt@example.test"}, CURLE_PEER_FAILED_VERIFICATION, "localhost", false},
        {"wrong-host-name", "smtps", "alice@example.test", "", "", "", {"rcpt@example.test"}, CURLE_PEER_FAILED_VERIFICATION, "mail.example.org"},
    };
    return table;
}

// Names each case in test listings and CTest names.
void PrintTo(const SendCase& c, std::ostream* out) { *out << c.name; }

class SmtpSinkSmoke : public ::testing::TestWithParam<SendCase> {};

TEST_P(SmtpSinkSmoke, DeliversOrFailsAsExpected) {
    const SendCase& c = GetParam();
    const auto sink = tw::test::read_peer("smtp");
    const std::string marker = unique_marker(c.name);

    const CURLcode result = send(sink, c, marker);
    EXPECT_EQ(result, c.expected) << curl_easy_strerror(result);

    const auto saved = tw::test::sink_records_with(sink, marker);
    if (c.expected != CURLE_OK) {
        EXPECT_TRUE(saved.empty()) << "a failed send left a message in the sink";
        return;
    }
    ASSERT_EQ(saved.size(), 1u);
    const auto& record = saved.front();
    EXPECT_EQ(record["mail_from"], "sender@example.test");
    EXPECT_EQ(record["rcpt_tos"], nlohmann::json(c.recipients));
    EXPECT_EQ(record["user"], c.user);
    EXPECT_EQ(record["listener"], c.listener);
    EXPECT_EQ(record["tls"], c.listener != "plain");
}

INSTANTIATE_TEST_SUITE_P(Cases, SmtpSinkSmoke, ::testing::ValuesIn(cases()));

}  // namespace
