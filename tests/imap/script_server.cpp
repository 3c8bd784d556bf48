#include "imap/script_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "base/openssl.h"

namespace tw::test {
namespace {

constexpr int io_timeout_ms = 10000;

ossl::PKey new_key() { return ossl::PKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")); }

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (extension == nullptr) throw std::runtime_error("certificate extension: " + ossl::take_error_text());
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

ossl::X509Ptr make_cert(const std::string& common_name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key,
                        long serial) {
    ossl::X509Ptr cert(X509_new());
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_set_pubkey(cert.get(), key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0);
    X509* signer = issuer != nullptr ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (issuer == nullptr) {
        add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add_extension(cert.get(), signer, NID_basic_constraints, "CA:FALSE");
        add_extension(cert.get(), signer, NID_subject_alt_name, ("DNS:" + common_name).c_str());
    }
    if (X509_sign(cert.get(), issuer_key, EVP_sha256()) == 0)
        throw std::runtime_error("signing: " + ossl::take_error_text());
    return cert;
}

void write_pem(const std::string& path, X509* cert) {
    ossl::Bio bio(BIO_new_file(path.c_str(), "w"));
    if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) throw std::runtime_error("cannot write " + path);
}

struct Connection {
    int fd = -1;
    ossl::SslCtx context;
    ossl::Ssl ssl;

    ~Connection() {
        ssl.reset();
        if (fd >= 0) close(fd);
    }

    long read_some(char* buffer, int size) {
        pollfd entry{fd, POLLIN, 0};
        if (!ssl || SSL_pending(ssl.get()) == 0) {
            if (poll(&entry, 1, io_timeout_ms) <= 0) return -2;  // timed out
        }
        if (ssl) return SSL_read(ssl.get(), buffer, size);
        return recv(fd, buffer, static_cast<std::size_t>(size), 0);
    }

    void write(const std::string& bytes) {
        if (ssl) SSL_write(ssl.get(), bytes.data(), static_cast<int>(bytes.size()));
        else (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }

    // Reads `count` bytes or what came before the peer closed or went quiet.
    std::string read_exactly(std::size_t count) {
        std::string got;
        char buffer[4096];
        while (got.size() < count) {
            const auto want = static_cast<int>(std::min(sizeof buffer, count - got.size()));
            const long n = read_some(buffer, want);
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }

    std::string read_until_closed() {
        std::string got;
        char buffer[4096];
        for (;;) {
            const long n = read_some(buffer, sizeof buffer);
            if (n <= 0) return got;
            got.append(buffer, static_cast<std::size_t>(n));
        }
    }
};

std::string printable(const std::string& bytes) {
    std::string out;
    for (char c : bytes) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

}  // namespace

ScriptServer::ScriptServer(std::vector<Step> steps, ScriptOptions options)
    : steps_(std::move(steps)), options_(std::move(options)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 1) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on loopback");
    port_ = ntohs(address.sin_port);
    const auto ca_key = new_key();
    const auto ca = make_cert("Script Test CA", ca_key.get(), nullptr, ca_key.get(), 1);
    key_ = new_key();
    cert_ = make_cert(options_.cert_name, key_.get(), ca.get(), ca_key.get(), 2);
    write_pem(ca_file(), ca.get());
    thread_ = std::thread([this] {
        // The scripted peer writes to clients that may already have hung up
        // (a refused handshake); only its own thread stops the signal, so a
        // client's write under test still raises it.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        run();
    });
}

ScriptServer::~ScriptServer() {
    finish();
    if (listener_ >= 0) close(listener_);
}

std::string ScriptServer::finish() {
    if (!finished_) {
        thread_.join();
        finished_ = true;
    }
    return problems_;
}

void ScriptServer::run() {
    try {
        pollfd entry{listener_, POLLIN, 0};
        if (poll(&entry, 1, io_timeout_ms) <= 0) {
            problems_ += "the client never connected; ";
            return;
        }
        Connection connection;
        connection.fd = accept(listener_, nullptr, nullptr);
        connection.context.reset(SSL_CTX_new(TLS_server_method()));
        SSL_CTX_use_certificate(connection.context.get(), cert_.get());
        SSL_CTX_use_PrivateKey(connection.context.get(), key_.get());
        if (options_.tls_1_1_only) {
            SSL_CTX_set_security_level(connection.context.get(), 0);
            SSL_CTX_set_min_proto_version(connection.context.get(), TLS1_VERSION);
            SSL_CTX_set_max_proto_version(connection.context.get(), TLS1_1_VERSION);
        }
        const auto handshake = [&] {
            connection.ssl.reset(SSL_new(connection.context.get()));
            SSL_set_fd(connection.ssl.get(), connection.fd);
            if (SSL_accept(connection.ssl.get()) != 1) {
                ERR_clear_error();
                connection.ssl.reset();
                return false;
            }
            return true;
        };
        if (options_.implicit_tls && !handshake()) return;  // the client refused us: its test checks why
        for (const auto& step : steps_) {
            switch (step.kind) {
            case Step::Kind::send: connection.write(step.bytes); break;
            case Step::Kind::expect: {
                const std::string got = connection.read_exactly(step.bytes.size());
                if (got != step.bytes) {
                    problems_ += "expected \"" + printable(step.bytes) + "\", got \"" + printable(got) + "\"; ";
                    return;
                }
                break;
            }
            case Step::Kind::start_tls:
                if (!handshake()) return;
                break;
            case Step::Kind::silence: connection.read_until_closed(); return;
            case Step::Kind::hang_up: return;
            }
        }
        const std::string extra = connection.read_until_closed();
        if (!extra.empty()) problems_ += "unexpected bytes after the script: \"" + printable(extra) + "\"";
    } catch (const std::exception& error) {
        problems_ += std::string("script server failed: ") + error.what();
    }
}

}  // namespace tw::test
