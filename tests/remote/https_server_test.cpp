// What the server refuses to start with: certificates and keys that do not
// make a TLS configuration, a missing local-network rule, an executor that
// is not a thread pool's, a port in use.
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include "base/error.h"
#include "remote/https_server.h"
#include "remote/self_signed_certificate.h"

namespace tw::remote {
namespace {

// Tries to start the HTTPS server with one thing wrong at a time and compares the text of the
// thrown error. Every attempt goes through start_error, which starts a server, stops it at once
// and turns the outcome into a string, empty for a start that worked. The options made here admit
// loopback addresses only, so that a case about something else does not fail for want of a rule.
ListenerOptions loopback_only() {
    ListenerOptions options;
    options.is_local_peer = [](const boost::asio::ip::address& address) { return address.is_loopback(); };
    return options;
}

std::string start_error(boost::asio::any_io_executor executor, std::uint16_t port, std::string_view cert,
                        std::string_view key, ListenerOptions options) {
    try {
        auto server = HttpsServer::start(executor, port, cert, key, std::move(options), signed_out_handlers());
        // Stopping before returning gives the port back, so a later start in the same test can
        // take it.
        server->stop(kStopWait);
    } catch (const Error& error) {
        return error.message();
    }
    return "";
}

TEST(HttpsServerStart, RefusesWhatCannotServe) {
    boost::asio::thread_pool pool(1);
    const CertificateAndKey pair = make_self_signed_certificate();
    const CertificateAndKey other = make_self_signed_certificate();
    const std::string key(pair.key_der.view());
    const std::string cert_prefix = "The certificate cannot be used: ";
    struct Case {
        const char* label;
        std::string cert;
        std::string key;
        std::string error;  // its beginning
    };
    // Each row spoils either the certificate or the key and leaves the other intact, so the text
    // shows which check refused it.
    const std::vector<Case> cases = {
        {"a key of another pair", pair.cert_der, std::string(other.key_der.view()),
         cert_prefix + "the private key does not belong to it"},
        {"not a certificate", "not DER", key, cert_prefix + "it is not one X.509 certificate in DER form"},
        {"bytes after the certificate", pair.cert_der + "x", key, cert_prefix + "it is not one X.509"},
        {"no certificate", "", key, cert_prefix + "it is not one X.509"},
        {"not a key", pair.cert_der, "garbage", cert_prefix + "its private key cannot be read"},
        {"the pair", pair.cert_der, key, ""},
    };
    for (const Case& c : cases) {
        // Port 0 lets the system pick a free port, so no case depends on a fixed one.
        EXPECT_TRUE(start_error(pool.get_executor(), 0, c.cert, c.key, loopback_only()).starts_with(c.error))
            << c.label;
    }

    ListenerOptions without_rule;
    EXPECT_EQ(start_error(pool.get_executor(), 0, pair.cert_der, key, without_rule),
              "The local-network rule is missing");
    // The rule is needed only while lan_only is set. The options are passed by value, so the move
    // inside start_error leaves this object whole for both calls.
    without_rule.lan_only = false;
    EXPECT_EQ(start_error(pool.get_executor(), 0, pair.cert_der, key, without_rule), "");

    boost::asio::io_context context;
    EXPECT_EQ(start_error(context.get_executor(), 0, pair.cert_der, key, loopback_only()),
              "The remote access server runs on a thread pool only");

    // This server keeps its port while a second start asks for the same one. Once it has stopped,
    // the same start must succeed.
    auto running =
        HttpsServer::start(pool.get_executor(), 0, pair.cert_der, key, loopback_only(), signed_out_handlers());
    const std::uint16_t port = running->port();
    EXPECT_EQ(start_error(pool.get_executor(), port, pair.cert_der, key, loopback_only()),
              "Port " + std::to_string(port) + " is already in use by another program. Choose another port.");
    EXPECT_TRUE(running->stop(kStopWait));
    EXPECT_EQ(start_error(pool.get_executor(), port, pair.cert_der, key, loopback_only()), "");
}

}  // namespace
}  // namespace tw::remote
