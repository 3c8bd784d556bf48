// The viewer's client against the real Host (the program's routes over a
// real store and keyring), a stranger's TLS server (openssl s_server), a
// closed port and a listener that never answers.
#include <atomic>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "base/certificate_fingerprint.h"
#include "remote/remote_program.h"
#include "remote/self_signed_certificate.h"
#include "service/service_fixture.h"
#include "store/secret_entries.h"
#include "stranger_server.h"
#include "transport_texts.h"
#include "support/temp_dir.h"
#include "viewer/base_url.h"
#include "viewer/host_client.h"

namespace tw::viewer {
namespace {

using namespace std::chrono_literals;

using test::changed_text;
using test::unreachable_text;
using test::too_slow_text;

// Reads in binary so that the bytes come unchanged. A file that cannot be opened gives an empty
// string and no error, so a missing certificate shows up only later, as a fingerprint that does
// not match.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Leaves the method and the body at JsonRequest's own defaults. The timeout is the probe's limit
// unless a test gives a shorter one.
JsonRequest get(const std::string& url, std::chrono::milliseconds timeout = host_timeouts::probe) {
    JsonRequest request;
    request.url = url;
    request.timeout = timeout;
    return request;
}

// A value is turned into text too, so a test that expected an error fails with the value shown
// instead of throwing on the wrong alternative.
std::string error_text(const JsonResult& result) {
    const auto* error = std::get_if<HostError>(&result);
    return error != nullptr ? error->text() : "a value: " + std::get<nlohmann::ordered_json>(result).dump();
}

// Throws on an error, which ends the test with the error's text. The reference points into
// `result`: with a temporary it is good only until the end of the full expression, so callers copy
// the value or read from it at once.
const nlohmann::ordered_json& value_of(const JsonResult& result) {
    if (const auto* error = std::get_if<HostError>(&result)) throw std::runtime_error("refused: " + error->text());
    return std::get<nlohmann::ordered_json>(result);
}

// Gives each test a Host of its own that is already serving over TLS, with a password set for
// account `a`, and keeps the address and fingerprint a viewer would need to reach it.
class HostClientTest : public test::TwoAccountsTest {
protected:
    // The order matters: the base fixture comes first because the program starts on its data
    // directory and database, and the fingerprint comes last because it is read from the running
    // server, which exists only after `serve_remote`.
    void SetUp() override {
        TwoAccountsTest::SetUp();
        state_ = program_.start(data_dir(), db_path(), context);
        store::set_account_password(a, "right horse");
        port_ = test::serve_remote(*state_);
        url_ = base_url("127.0.0.1", port_);
        fingerprint_ = program_.remote->running()->fingerprint;
    }

    // Undoes SetUp backwards: the password goes and the program stops while the base fixture is
    // still standing.
    void TearDown() override {
        store::delete_account_password(a);
        program_.stop();
        TwoAccountsTest::TearDown();
    }

    std::string host_cert_der() { return read_file(data_dir() / "remote" / "cert.der"); }

    // The password is the one SetUp stored, so when this request fails in a test the cause is the
    // connection and not the credentials.
    JsonRequest login(bool remember = false) {
        JsonRequest request;
        request.method = JsonRequest::Method::post;
        request.url = url_ + "/v1/login";
        request.timeout = host_timeouts::login;
        request.body = {{"email", "a@example.org"},
                        {"password", "right horse"},
                        {"device_id", "0b6c5f0e-52b8-4a7e-9a57-2a1f6d4e8c11"},
                        {"device_name", "test computer"},
                        {"remember", remember}};
        return request;
    }

    // Signs in through a client that is dropped straight away. The token is then used by other
    // clients, so it must not depend on the connection that fetched it.
    std::string sign_in() { return value_of(pinned_client(fingerprint_)->send_json(login())).at("token"); }

    test::RemoteProgram program_;
    std::shared_ptr<state::AppState> state_;
    std::uint16_t port_ = 0;
    std::string url_;
    // The text the running Host reports for its certificate; tests pin it or spoil it on purpose.
    std::string fingerprint_;
    // Directory the stranger's server serves from: a file written here as `hello` is the answer to
    // `/hello`.
    test::TempDir files_;
};

// The fingerprint is compared from three sides: the running Host, the certificate file on disk and
// what the probe saw in its handshake.
TEST_F(HostClientTest, AProbeNotesTheHostsOwnFingerprint) {
    ASSERT_EQ(fingerprint_, certificate_fingerprint(host_cert_der()));
    const ProbeClient probe = probe_client();
    // The slot is empty until a handshake has shown a certificate, so a fingerprint found in it
    // later comes from this probe's own connection.
    EXPECT_EQ(probe.slot->get(), std::nullopt);
    const nlohmann::ordered_json hello = value_of(probe.client->send_json(get(url_ + "/v1/hello")));
    EXPECT_EQ(hello.at("name"), "Tanglewick");
    EXPECT_EQ(hello.at("api"), 1);
    EXPECT_EQ(probe.slot->get(), fingerprint_);
    // The equality above would also hold for two texts that are wrong in the same way, so the
    // length is fixed separately.
    EXPECT_EQ(probe.slot->get()->size(), 79u);
}

// Signs in with the right pin, then uses the same client from several threads to show that sharing
// it is allowed.
TEST_F(HostClientTest, APinnedClientWithTheRightFingerprintSignsIn) {
    const auto client = pinned_client(fingerprint_);
    EXPECT_EQ(value_of(client->send_json(get(url_ + "/v1/hello"))).at("name"), "Tanglewick");
    const nlohmann::ordered_json reply = value_of(client->send_json(login()));
    EXPECT_TRUE(reply.at("token").is_string());
    // Only the sign-in counts: the hello request before it started no session.
    EXPECT_EQ(program_.remote->sessions.size(), 1u);

    // Several requests of one client at once, each on its own handle.
    std::vector<std::thread> threads;
    // Atomic because the four threads add to it at the same time.
    std::atomic<int> answered = 0;
    for (int n = 0; n < 4; ++n)
        threads.emplace_back([&] {
            // The result is tested without a gtest assertion inside the thread; only the count is
            // judged, once all threads are done.
            for (int k = 0; k < 3; ++k)
                if (std::holds_alternative<nlohmann::ordered_json>(client->send_json(get(url_ + "/v1/hello"))))
                    ++answered;
        });
    // The threads hold references to `client` and `answered`, so they have to end before the count
    // is read and before either goes out of scope.
    for (auto& thread : threads) thread.join();
    // Four threads with three requests each make 4 * 3 = 12, so one failed request is enough to
    // miss it.
    EXPECT_EQ(answered, 12);
}

// Any fingerprint but the exact text fails the handshake: the sign-in with
// the right password never reaches the Host, which starts no session.
TEST_F(HostClientTest, AnyOtherFingerprintIsRefusedBeforeARequestIsSent) {
    std::string lower = fingerprint_;
    // The cast to unsigned char is needed because `tolower` is undefined for negative values other
    // than EOF.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string spaced = fingerprint_;
    // Puts two blanks in place of the one character at index 4, so the text grows by one.
    spaced.replace(4, 1, "  ");
    std::string unspaced;
    for (const char c : fingerprint_)
        if (c != ' ') unspaced += c;
    std::string other = fingerprint_;
    // Changes the last character and nothing else: a final 0 becomes 1, and whatever else stood
    // there becomes 0, so the result always differs from the real fingerprint.
    other.back() = other.back() == '0' ? '1' : '0';
    // Three of these differ from the right text only in case or blanks, one in a single digit. The
    // empty pin must be refused like the rest and not be read as accepting whatever certificate is
    // shown.
    for (const std::string& wrong : {lower, spaced, unspaced, other, std::string()}) {
        const auto client = pinned_client(wrong);
        const JsonResult result = client->send_json(login());
        ASSERT_TRUE(std::holds_alternative<HostError>(result)) << wrong;
        // A transport error means no HTTP answer was read; a wrong password would have come back
        // as a rejection with a status.
        EXPECT_TRUE(std::get<HostError>(result).transport()) << wrong;
        EXPECT_EQ(std::get<HostError>(result).text(), changed_text) << wrong;
    }
    // The credentials were right, so a login that had got through would have left a session here.
    EXPECT_EQ(program_.remote->sessions.size(), 0u);
    EXPECT_TRUE(program_.remote->running()) << "the Host still serves";
}

// A server with a certificate of its own: a probe notes its fingerprint, a
// client pinned to the Host is refused with the certificate-changed text.
TEST_F(HostClientTest, AStrangersCertificate) {
    const remote::CertificateAndKey stranger = remote::make_self_signed_certificate();
    // The same kind of answer as the Host's own, so only the certificate tells the two servers
    // apart. The unnamed stream is destroyed at the end of this statement, which closes the file
    // before the server starts.
    std::ofstream(files_ / "hello") << R"({"api":1,"name":"Tanglewick","version":"0.1.0"})";
    const test::StrangerServer server(files_.path(), test::certificate_pem(stranger.cert_der),
                                      test::private_key_pem(stranger.key_der.view()));
    const std::string url = base_url("127.0.0.1", server.port()) + "/hello";

    EXPECT_EQ(error_text(pinned_client(fingerprint_)->send_json(get(url))), changed_text);
    const ProbeClient probe = probe_client();
    EXPECT_EQ(value_of(probe.client->send_json(get(url))).at("name"), "Tanglewick");
    EXPECT_EQ(probe.slot->get(), certificate_fingerprint(stranger.cert_der));
    // The same server answers a client pinned to its own certificate, which shows that the refusal
    // above came from the pin and not from a broken server.
    EXPECT_EQ(value_of(pinned_client(certificate_fingerprint(stranger.cert_der))->send_json(get(url))).at("api"), 1);
}

// The Host's certificate shown by a server without its key: the handshake's
// signature fails, whatever the client trusts.
TEST_F(HostClientTest, TheHostsCertificateWithoutItsKeyIsRefused) {
    std::ofstream(files_ / "hello") << R"({"api":1,"name":"Tanglewick","version":"0.1.0"})";
    const test::StrangerServer server(files_.path(), test::certificate_pem(host_cert_der()),
                                      test::forged_key_pem(host_cert_der()));
    const std::string url = base_url("127.0.0.1", server.port()) + "/hello";

    // The text is the unreachable one, not the changed one: the certificate shown is the pinned
    // one, and what fails is the proof that the server holds its key.
    EXPECT_EQ(error_text(pinned_client(fingerprint_)->send_json(get(url))), unreachable_text);
    const ProbeClient probe = probe_client();
    EXPECT_EQ(error_text(probe.client->send_json(get(url))), unreachable_text);
    EXPECT_EQ(probe.slot->get(), fingerprint_) << "the certificate was shown and taken; its signature failed";
}

TEST_F(HostClientTest, NoAnswerGivesTheTransportTexts) {
    // Nothing accepts on this port, so connecting fails at once and gives a different text from
    // the timeout tested below.
    test::BoundPort closed(false);
    EXPECT_EQ(error_text(pinned_client(fingerprint_)->send_json(get(base_url("127.0.0.1", closed.port())))),
              unreachable_text);
    EXPECT_EQ(error_text(probe_client().client->send_json(get(base_url("127.0.0.1", closed.port())))),
              unreachable_text);

    // Connected by the system's backlog, never accepted nor answered.
    test::BoundPort silent(true);
    const std::string url = base_url("127.0.0.1", silent.port()) + "/v1/hello";
    // With 300 ms the test does not have to sit through the full probe limit.
    EXPECT_EQ(error_text(pinned_client(fingerprint_)->send_json(get(url, 300ms))), too_slow_text);
    EXPECT_EQ(error_text(probe_client().client->send_json(get(url, 300ms))), too_slow_text);
}

// A probe takes at most 64 KiB of an answer: a longer one is no JSON, so
// not the Host's; a pinned client reads it whole.
TEST_F(HostClientTest, AProbeReadsAtMost64KiB) {
    const remote::CertificateAndKey stranger = remote::make_self_signed_certificate();
    const std::string head = R"({"api":1,"name":"Tanglewick","pad":")";
    // Makes valid JSON of exactly `size` bytes: the head, a run of x, and the two closing
    // characters. The head has 36 bytes, so 64 KiB needs 65536 - 36 - 2 = 65498 x.
    const auto padded = [&](std::size_t size) { return head + std::string(size - head.size() - 2, 'x') + "\"}"; };
    std::ofstream(files_ / "fits") << padded(64 * 1024);
    // 65537 bytes, the smallest answer over the limit; the file before it has exactly the limit
    // and must still be read.
    std::ofstream(files_ / "over") << padded(64 * 1024 + 1);
    std::ofstream(files_ / "large") << padded(8 * 1024 * 1024);
    const test::StrangerServer server(files_.path(), test::certificate_pem(stranger.cert_der),
                                      test::private_key_pem(stranger.key_der.view()));
    const std::string url = base_url("127.0.0.1", server.port());

    EXPECT_EQ(value_of(probe_client().client->send_json(get(url + "/fits"))).at("name"), "Tanglewick");
    for (const char* name : {"/over", "/large"}) {
        const ProbeClient probe = probe_client();
        // An answer that is too long is not an error: it arrives as a JSON null, which the caller
        // has to tell apart from a real hello.
        EXPECT_EQ(value_of(probe.client->send_json(get(url + name))), nullptr) << name;
        // The fingerprint is noted during the handshake, so it is there even when the answer is of
        // no use.
        EXPECT_EQ(probe.slot->get(), certificate_fingerprint(stranger.cert_der));
    }
    const auto pinned = pinned_client(certificate_fingerprint(stranger.cert_der));
    // The pad is the file without the head and the two closing characters: 8388608 - 38 = 8388570.
    EXPECT_EQ(value_of(pinned->send_json(get(url + "/large"))).at("pad").get<std::string>().size(),
              8u * 1024 * 1024 - head.size() - 2);
}

// A probe's connection, kept open to the Host, never carries a request of a
// client pinned to another certificate, nor does a pinned client's
// connection spare a probe its handshake.
TEST_F(HostClientTest, ProbeAndPinnedClientsShareNoConnectionOrSession) {
    const remote::CertificateAndKey stranger = remote::make_self_signed_certificate();
    const ProbeClient probe = probe_client();
    ASSERT_EQ(value_of(probe.client->send_json(get(url_ + "/v1/hello"))).at("api"), 1);
    // The second request can use the connection the first one left open, so a live, already
    // accepted connection exists when the other clients start.
    ASSERT_EQ(value_of(probe.client->send_json(get(url_ + "/v1/hello"))).at("api"), 1);

    const auto elsewhere = pinned_client(certificate_fingerprint(stranger.cert_der));
    // Same address and port as the probe's open connection. If that were shared, the login would
    // skip the certificate check and succeed.
    EXPECT_EQ(error_text(elsewhere->send_json(login())), changed_text);
    EXPECT_EQ(program_.remote->sessions.size(), 0u);

    const auto pinned = pinned_client(fingerprint_);
    // Now the other way round: the pinned client has a connection before the second probe begins.
    ASSERT_EQ(value_of(pinned->send_json(get(url_ + "/v1/hello"))).at("api"), 1);
    const ProbeClient second = probe_client();
    ASSERT_EQ(value_of(second.client->send_json(get(url_ + "/v1/hello"))).at("api"), 1);
    EXPECT_EQ(second.slot->get(), fingerprint_) << "the probe made its own handshake";
}

// Proxy settings of the environment are not followed: a proxy that is not
// there would otherwise fail the request.
TEST_F(HostClientTest, RequestsGoStraightToTheHost) {
    // Holds a port that takes no connections, so a request sent by way of this proxy could not
    // succeed.
    test::BoundPort no_proxy(false);
    const std::string proxy = "http://127.0.0.1:" + std::to_string(no_proxy.port());
    // Both spellings are set, and before the client is made, so it does not matter whether the
    // environment would be read at construction or with the request.
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) ::setenv(name, proxy.c_str(), 1);
    const JsonResult result = pinned_client(fingerprint_)->send_json(get(url_ + "/v1/hello"));
    // Cleared before the result is looked at: `value_of` throws on an error, and the variables
    // would then stay set for later tests in this process.
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);
    EXPECT_EQ(value_of(result).at("name"), "Tanglewick");
}

TEST_F(HostClientTest, UploadsAndDownloads) {
    const std::string token = sign_in();
    const auto client = pinned_client(fingerprint_);
    // The length is given because the text holds a NUL, where a plain literal would stop. It
    // counts 3 + 1 + 3 + 1 + 2 = 10 bytes.
    const std::string bytes("one\0two \xC3\xA9", 10);
    // The name has blanks, an ampersand and a character outside ASCII, each of which would be
    // damaged if it were sent without proper encoding.
    const nlohmann::ordered_json kept =
        value_of(client->upload(url_ + "/v1/upload", token, "notes & plans é.txt", bytes, host_timeouts::upload));
    EXPECT_EQ(kept.at("name"), "notes & plans \xC3\xA9.txt");
    EXPECT_EQ(kept.at("size"), bytes.size());
    // A token the Host does not know comes back as the signed-out error, which callers can tell
    // from an ordinary refusal.
    EXPECT_EQ(error_text(client->upload(url_ + "/v1/upload", "stale", "x.txt", bytes, host_timeouts::upload)),
              "signed-out");

    const auto download = client->download(url_ + "/v1/attachment/" + std::to_string(msg_a) + "/0", "stale",
                                           host_timeouts::download);
    ASSERT_TRUE(std::holds_alternative<HostError>(download));
    EXPECT_TRUE(std::get<HostError>(download).signed_out());
    // The token is good but the message has no attachment 99, so the error must be a rejection
    // with the Host's status and text, not a sign-out.
    const auto missing = client->download(url_ + "/v1/attachment/" + std::to_string(msg_a) + "/99", token,
                                          host_timeouts::download);
    ASSERT_TRUE(std::holds_alternative<HostError>(missing));
    const auto* refused = std::get_if<Rejected>(&std::get<HostError>(missing).kind());
    ASSERT_NE(refused, nullptr) << std::get<HostError>(missing).text();
    EXPECT_EQ(refused->status, 400u);
    EXPECT_FALSE(refused->text.empty());

    // A body of any bytes comes whole.
    const remote::CertificateAndKey stranger = remote::make_self_signed_certificate();
    // 3 MiB and 7 bytes, so the last piece is a short one whatever power of two the transfer is
    // cut into.
    std::string file(3 * 1024 * 1024 + 7, '\0');
    // The pattern repeats every 251 bytes, a prime, so a lost or swapped block of a power-of-two
    // size shifts it and shows. It also contains zero bytes and bytes above 127.
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>(i * 7 % 251);
    std::ofstream(files_ / "file.bin", std::ios::binary) << file;
    const test::StrangerServer server(files_.path(), test::certificate_pem(stranger.cert_der),
                                      test::private_key_pem(stranger.key_der.view()));
    const auto own = pinned_client(certificate_fingerprint(stranger.cert_der));
    const std::string url = base_url("127.0.0.1", server.port());
    const auto whole = own->download(url + "/file.bin", token, host_timeouts::download);
    // The streamed text is evaluated only if the assertion fails, which is when `whole` does hold
    // a HostError.
    ASSERT_TRUE(std::holds_alternative<Download>(whole)) << std::get<HostError>(whole).text();
    // Compared inside EXPECT_TRUE so that a failure does not print both files of three megabytes.
    EXPECT_TRUE(std::get<Download>(whole).bytes == file);
    EXPECT_EQ(std::get<Download>(whole).file_name_header, std::nullopt);
}

// One request object is used for each way a stream can end; before each run only the fields that
// matter for it are changed.
TEST_F(HostClientTest, TheEventStreamDeliversPiecesUntilTheCallerStops) {
    const std::string token = sign_in();
    const auto client = pinned_client(fingerprint_);
    std::string received;
    bool opened = false;
    EventStreamRequest request;
    request.url = url_ + "/v1/events";
    request.token = token;
    // The event is sent from this callback because one sent before the stream is open would have
    // no listener. Returning true lets the stream go on.
    request.opened = [&] {
        opened = true;
        program_.events->send("mail-changed", {{"account_id", a}});
        return true;
    };
    // Pieces can be cut anywhere, so they are collected before searching. The result is false,
    // which stops the stream, only when both the event's name and a blank line have arrived; a
    // heartbeat alone does not stop it.
    request.piece = [&](std::string_view piece) {
        received += piece;
        return received.find("\n\n") == std::string::npos || received.find("mail-changed") == std::string::npos;
    };
    const StreamOutcome stopped = client->stream_events(request);
    EXPECT_TRUE(opened);
    EXPECT_EQ(stopped.end, StreamEnd::stopped);
    EXPECT_EQ(stopped.status, 200u);
    EXPECT_NE(received.find("event: mail-changed"), std::string::npos) << received;

    // A silence longer than the limit ends it; the Host's heartbeat comes
    // only after two seconds.
    request.opened = nullptr;
    // Without the callbacks nothing on the caller's side can end the stream, so the end that is
    // reported must come from the silence limit.
    request.piece = nullptr;
    request.silence = 300ms;
    EXPECT_EQ(client->stream_events(request).end, StreamEnd::silent);

    // A caller that has already cancelled stops it at the first look.
    request.silence = 6s;
    request.cancelled = [] { return true; };
    EXPECT_EQ(client->stream_events(request).end, StreamEnd::stopped);

    request.cancelled = nullptr;
    request.token = "not a token";
    // A refused stream still reports the HTTP status, which lets a caller see that the token was
    // the reason.
    const StreamOutcome refused = client->stream_events(request);
    EXPECT_EQ(refused.end, StreamEnd::refused);
    EXPECT_EQ(refused.status, 401u);

    request.url = base_url("127.0.0.1", test::BoundPort(false).port()) + "/v1/events";
    const StreamOutcome unreachable = client->stream_events(request);
    EXPECT_EQ(unreachable.end, StreamEnd::no_answer);
    // Without an HTTP answer there is no status to go by, so the outcome carries the same user
    // text as the other requests.
    EXPECT_EQ(unreachable.failure_text, unreachable_text);
}

}  // namespace
}  // namespace tw::viewer
