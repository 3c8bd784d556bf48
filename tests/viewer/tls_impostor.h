#pragma once
// A TLS 1.3 listener on the Host's own address with a certificate of its
// own: what a man in the middle on the network would present. It accepts
// every connection, completes what handshakes it can and counts every byte
// of application data it then reads, so a test can show that a pinned
// client sent it nothing.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "remote/self_signed_certificate.h"

namespace tw::test {

class TlsImpostor {
public:
    explicit TlsImpostor(std::uint16_t port) : context_(SSL_CTX_new(TLS_server_method())) {
        const remote::CertificateAndKey identity = remote::make_self_signed_certificate();
        const auto* cert = reinterpret_cast<const unsigned char*>(identity.cert_der.data());
        const auto* key = reinterpret_cast<const unsigned char*>(identity.key_der.view().data());
        EVP_PKEY* pkey = d2i_AutoPrivateKey(nullptr, &key, static_cast<long>(identity.key_der.view().size()));
        SSL_CTX_set_min_proto_version(context_, TLS1_3_VERSION);
        if (pkey == nullptr ||
            SSL_CTX_use_certificate_ASN1(context_, static_cast<int>(identity.cert_der.size()), cert) != 1 ||
            SSL_CTX_use_PrivateKey(context_, pkey) != 1)
            throw std::runtime_error("the impostor's certificate");
        EVP_PKEY_free(pkey);
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int yes = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0)
            throw std::runtime_error("the impostor cannot listen on the Host's port");
        thread_ = std::thread([this] { serve(); });
    }

    ~TlsImpostor() {
        ::shutdown(listener_, SHUT_RDWR);  // wakes the accept
        thread_.join();
        ::close(listener_);
        SSL_CTX_free(context_);
    }
    TlsImpostor(const TlsImpostor&) = delete;
    TlsImpostor& operator=(const TlsImpostor&) = delete;

    int connections() const { return connections_.load(); }
    int handshakes() const { return handshakes_.load(); }
    std::size_t application_bytes() const { return bytes_.load(); }

private:
    void serve() {
        for (;;) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            ++connections_;
            timeval limit{10, 0};  // a safety net: the client ends each connection itself
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            SSL* ssl = SSL_new(context_);
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) == 1) {
                ++handshakes_;
                char buffer[4096];
                int read = 0;
                while ((read = SSL_read(ssl, buffer, sizeof buffer)) > 0) bytes_ += static_cast<std::size_t>(read);
            }
            SSL_free(ssl);
            ::close(fd);
        }
    }

    SSL_CTX* context_;
    int listener_ = -1;
    std::atomic<int> connections_{0};
    std::atomic<int> handshakes_{0};
    std::atomic<std::size_t> bytes_{0};
    std::thread thread_;
};

}  // namespace tw::test
