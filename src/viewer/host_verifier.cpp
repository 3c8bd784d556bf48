/*
 * OpenSSL calls the static callback during a handshake; it fingerprints the peer's own certificate
 * and lets the trust mode decide. Under NoteTrust the fingerprint goes into the shared slot and
 * the handshake goes on. Under PinnedTrust a mismatch fails it and sets a flag that lasts until
 * reset().
 */
#include "viewer/host_verifier.h"

#include <openssl/x509.h>

#include "base/certificate_fingerprint.h"

namespace tw::viewer {
namespace {

std::optional<std::string> der_of(X509* certificate) {
    unsigned char* der = nullptr;
    // With `der` null, i2d_X509 allocates the buffer itself, hence the OPENSSL_free after the
    // copy.
    const int length = certificate != nullptr ? i2d_X509(certificate, &der) : -1;
    if (length < 0) return std::nullopt;
    std::string bytes(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    return bytes;
}

}  // namespace

void HostVerifier::install(SSL_CTX* ctx) {
    SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
    SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(ctx, &HostVerifier::verify, this);
}

// Only the certificate the Host shows counts: its chain, name, dates and
// stapled status say nothing about a self-made certificate.
int HostVerifier::verify(X509_STORE_CTX* store, void* self) {
    const std::optional<std::string> der = der_of(X509_STORE_CTX_get0_cert(store));
    // Without DER bytes accept() is not called, so the handshake fails while refused() stays
    // unchanged.
    const bool accepted = der && static_cast<HostVerifier*>(self)->accept(certificate_fingerprint(*der));
    X509_STORE_CTX_set_error(store, accepted ? X509_V_OK : X509_V_ERR_APPLICATION_VERIFICATION);
    return accepted ? 1 : 0;
}

bool HostVerifier::accept(const std::string& fingerprint) {
    if (const auto* note = std::get_if<NoteTrust>(trust_.get())) {
        note->slot->set(fingerprint);
        return true;
    }
    if (fingerprint == std::get<PinnedTrust>(*trust_).expected) return true;
    refused_ = true;
    return false;
}

}  // namespace tw::viewer
