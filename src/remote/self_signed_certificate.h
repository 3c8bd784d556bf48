#pragma once
// Making the server's self-signed certificate and telling whether a private
// key belongs to a certificate, with OpenSSL.
#include <optional>
#include <string>
#include <string_view>

#include "base/secret_text.h"

namespace tw::remote {

// The one DNS name the certificate carries. Nothing checks it: a viewer
// trusts the certificate by its fingerprint alone.
inline constexpr std::string_view certificate_host_name = "tanglewick-host";

struct CertificateAndKey {
    std::string cert_der;  // X.509, DER
    SecretText key_der;    // PKCS#8, DER
};

// A new ECDSA P-256 key pair and a self-signed certificate for it, signed
// with SHA-256, naming certificate_host_name as its subject and its only
// subject alternative name. Throws Error "could not make a certificate: {}"
// with OpenSSL's text.
CertificateAndKey make_self_signed_certificate();

// The private key `key_der` (PKCS#8, or the older EC form) as PKCS#8 DER when
// its public key is the one of the certificate `cert_der`; nothing when they
// differ or either is damaged (trailing bytes included). Never throws for
// bad input.
std::optional<SecretText> key_for_certificate(std::string_view cert_der, std::string_view key_der);

}  // namespace tw::remote
