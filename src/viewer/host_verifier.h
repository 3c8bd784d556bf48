#pragma once
// The check that stands in for certificate authorities: the Host's
// certificate is self-made, so it is trusted by its fingerprint alone,
// either noted for the user to compare (a probe) or compared with the
// fingerprint the user confirmed (everything after).
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <openssl/ssl.h>

#include "base/guarded.h"

namespace tw::viewer {

// The fingerprint of the last certificate a Note client was shown.
using FingerprintSlot = Guarded<std::optional<std::string>>;

struct NoteTrust {
    std::shared_ptr<FingerprintSlot> slot;
};
struct PinnedTrust {
    std::string expected;  // compared byte for byte
};
using TrustMode = std::variant<NoteTrust, PinnedTrust>;

// The verifier of the connections one request handle opens. Its verdict
// stays with the handle, so the request that opened the connection can
// tell a refused pin from any other failure of the handshake.
class HostVerifier {
public:
    explicit HostVerifier(std::shared_ptr<const TrustMode> trust) : trust_(std::move(trust)) {}

    // Limits the configuration to TLS 1.3 and makes this the certificate
    // check. The handshake's signatures are still OpenSSL's to verify
    // against the certificate's key, so a peer showing a copied
    // certificate without its key is refused. The verifier must outlive
    // every connection made with the configuration.
    void install(SSL_CTX* ctx);

    // Since the last reset: whether a pinned check refused a certificate.
    bool refused() const noexcept { return refused_; }
    void reset() noexcept { refused_ = false; }

private:
    static int verify(X509_STORE_CTX* store, void* self);
    bool accept(const std::string& fingerprint);

    std::shared_ptr<const TrustMode> trust_;
    bool refused_ = false;
};

}  // namespace tw::viewer
