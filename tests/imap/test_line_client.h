#pragma once
// A blocking CRLF line connection for talking to the test servers by hand,
// optionally upgraded to TLS with the server checked against a given CA and
// name. Every read and write gives up after a deadline, so a silent server
// fails the test instead of hanging it.
#include <string>

#include "base/openssl.h"

namespace tw::test {

class LineClient {
public:
    // Connects to 127.0.0.1:`port`. Throws std::runtime_error on failure.
    explicit LineClient(int port);
    ~LineClient();
    LineClient(const LineClient&) = delete;
    LineClient& operator=(const LineClient&) = delete;

    // Runs the TLS handshake on the open connection, verifying the server's
    // chain against `ca_file` only and its certificate against `name` (a DNS
    // name or an IP literal). Throws with OpenSSL's reason when it fails.
    void start_tls(const std::string& ca_file, const std::string& name);

    // Sends `line` followed by CRLF. Throws when the peer is gone.
    void write_line(const std::string& line);

    // The next line without its CRLF. Throws on end of stream or timeout.
    std::string read_line();

private:
    std::size_t receive_more();

    int fd_ = -1;
    ossl::SslCtx ctx_;
    ossl::Ssl ssl_;
    std::string buffer_;
};

}  // namespace tw::test
