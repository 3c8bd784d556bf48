#pragma once
// A scripted IMAP peer on loopback for what a real server will not do: it
// accepts one connection on a thread, plays its steps in order (send bytes,
// expect exact bytes from the client, start TLS, go silent) and records
// every difference between the script and what the client sent.
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "base/openssl.h"
#include "support/temp_dir.h"

namespace tw::test {

struct Step {
    enum class Kind { send, expect, start_tls, silence, hang_up };
    Kind kind;
    std::string bytes;
};

inline Step send(std::string bytes) { return {Step::Kind::send, std::move(bytes)}; }
inline Step expect(std::string bytes) { return {Step::Kind::expect, std::move(bytes)}; }
// Runs the server side of a TLS handshake (after a STARTTLS reply).
inline Step start_tls() { return {Step::Kind::start_tls, {}}; }
// Says nothing more; waits until the client gives up and closes.
inline Step silence() { return {Step::Kind::silence, {}}; }
// Closes the connection at once.
inline Step hang_up() { return {Step::Kind::hang_up, {}}; }

struct ScriptOptions {
    bool implicit_tls = false;            // TLS from the first byte
    std::string cert_name = "localhost";  // the name the certificate is issued for
    bool tls_1_1_only = false;            // an outdated server
};

class ScriptServer {
public:
    explicit ScriptServer(std::vector<Step> steps, ScriptOptions options = {});
    ~ScriptServer();
    ScriptServer(const ScriptServer&) = delete;
    ScriptServer& operator=(const ScriptServer&) = delete;

    std::uint16_t port() const { return port_; }
    // PEM file of the CA that issued the server's certificate.
    std::string ca_file() const { return (dir_ / "ca.pem").string(); }

    // Waits for the dialogue to end and returns the differences from the
    // script ("" when the client did exactly what it says), including bytes
    // the client sent after the last step.
    std::string finish();

private:
    void run();

    TempDir dir_;
    std::vector<Step> steps_;
    ScriptOptions options_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::string problems_;
    ossl::PKey key_;
    ossl::X509Ptr cert_;
    std::thread thread_;
    bool finished_ = false;
};

}  // namespace tw::test
