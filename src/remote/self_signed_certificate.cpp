/*
 * Makes a P-256 key with a self-signed certificate through OpenSSL, and tells whether a given key
 * fits a given certificate. Making fills in serial, names, validity and public key first and signs
 * last, because the signature covers all of them. A step that fails there throws through require,
 * with the text from OpenSSL's error queue. The fit check reports damaged or differing input as an
 * empty result instead.
 */
#include "remote/self_signed_certificate.h"

#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include "base/error.h"
#include "base/openssl.h"
#include "base/random.h"

namespace tw::remote {
namespace {

using Pkcs8 = std::unique_ptr<PKCS8_PRIV_KEY_INFO, ossl::Deleter<PKCS8_PRIV_KEY_INFO_free>>;
using BigNum = std::unique_ptr<BIGNUM, ossl::Deleter<BN_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, ossl::Deleter<X509_EXTENSION_free>>;

// RFC 5280's value for a certificate without a well-defined end: renewal is
// the user's choice, and viewers pin the certificate itself.
constexpr const char* no_expiry = "99991231235959Z";

[[noreturn]] void generator_failed() {
    throw Error("could not make a certificate: " + ossl::take_error_text());
}

void require(bool ok) {
    if (!ok) generator_failed();
}

const unsigned char* bytes_of(std::string_view der) { return reinterpret_cast<const unsigned char*>(der.data()); }

long length_of(std::string_view der) {
    return der.size() > static_cast<std::size_t>(LONG_MAX) ? -1 : static_cast<long>(der.size());
}

ossl::PKey new_p256_key() {
    ossl::PKey key(EVP_EC_gen("P-256"));
    require(key != nullptr);
    return key;
}

// 127 random bits: unique enough that no client ever mixes two up, and
// positive as the standard asks.
void set_random_serial(X509* cert) {
    auto bytes = random_array<16>();
    // Turns 0xff into 0x7f, for example. With the top bit set, DER would need a 17th byte, a
    // leading zero, to keep the number positive.
    bytes[0] &= 0x7f;
    BigNum serial(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
    require(serial != nullptr && BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert)) != nullptr);
}

void set_names(X509* cert) {
    X509_NAME* name = X509_get_subject_name(cert);
    // Copied into a string because the length of -1 below makes OpenSSL look for a terminating
    // zero, which a string_view does not promise.
    const std::string host(certificate_host_name);
    require(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, bytes_of(host), -1, -1, 0) == 1);
    require(X509_set_issuer_name(cert, name) == 1);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    const std::string alt_name = "DNS:" + host;
    Extension extension(X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, alt_name.c_str()));
    // X509_add_ext stores a duplicate, so extension still owns and frees the original.
    require(extension != nullptr && X509_add_ext(cert, extension.get(), -1) == 1);
}

void set_validity(X509* cert) {
    require(X509_gmtime_adj(X509_getm_notBefore(cert), 0) != nullptr);
    require(ASN1_TIME_set_string_X509(X509_getm_notAfter(cert), no_expiry) == 1);
}

std::string der_of(X509* cert) {
    const int length = i2d_X509(cert, nullptr);
    require(length > 0);
    std::string der(static_cast<std::size_t>(length), '\0');
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    // The call with a null output only measured. This one writes and moves out forward, hence a
    // pointer apart from der, and an equal length shows the buffer is filled exactly.
    require(i2d_X509(cert, &out) == length);
    return der;
}

SecretText pkcs8_of(const EVP_PKEY* key) {
    const Pkcs8 info(EVP_PKEY2PKCS8(key));
    require(info != nullptr);
    const int length = i2d_PKCS8_PRIV_KEY_INFO(info.get(), nullptr);
    require(length > 0);
    std::string der(static_cast<std::size_t>(length), '\0');
    const WipeOnExit wipe_unless_taken(der);
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    require(i2d_PKCS8_PRIV_KEY_INFO(info.get(), &out) == length);
    return SecretText(std::move(der));
}

// The certificate when the bytes are one whole DER certificate.
ossl::X509Ptr parse_certificate(std::string_view der) {
    const unsigned char* next = bytes_of(der);
    ossl::X509Ptr cert(d2i_X509(nullptr, &next, length_of(der)));
    // d2i_X509 moves next past what it read, so trailing bytes show as a gap: a 500-byte
    // certificate with 1 byte after it stops at 500 of 501 and is refused.
    if (cert == nullptr || next != bytes_of(der) + der.size()) return nullptr;
    return cert;
}

ossl::PKey parse_private_key(std::string_view der) {
    const unsigned char* next = bytes_of(der);
    ossl::PKey key(d2i_AutoPrivateKey(nullptr, &next, length_of(der)));
    if (key == nullptr || next != bytes_of(der) + der.size()) return nullptr;
    return key;
}

}  // namespace

CertificateAndKey make_self_signed_certificate() {
    // Errors left on this thread's queue by earlier calls would otherwise appear in the text of a
    // failure here.
    ERR_clear_error();
    const ossl::PKey key = new_p256_key();
    const ossl::X509Ptr cert(X509_new());
    require(cert != nullptr);
    require(X509_set_version(cert.get(), X509_VERSION_3) == 1);
    set_random_serial(cert.get());
    set_names(cert.get());
    set_validity(cert.get());
    require(X509_set_pubkey(cert.get(), key.get()) == 1);
    require(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0);
    return CertificateAndKey{der_of(cert.get()), pkcs8_of(key.get())};
}

std::optional<SecretText> key_for_certificate(std::string_view cert_der, std::string_view key_der) {
    const ossl::X509Ptr cert = parse_certificate(cert_der);
    const ossl::PKey key = cert ? parse_private_key(key_der) : nullptr;
    const EVP_PKEY* public_key = cert ? X509_get0_pubkey(cert.get()) : nullptr;
    std::optional<SecretText> fitting;
    // EVP_PKEY_eq returns 0 for differing keys but a negative value for keys of different types,
    // which would pass as true without the comparison with 1.
    if (key && public_key && EVP_PKEY_eq(public_key, key.get()) == 1) {
        try {
            // Written out anew, so a key that came in the older EC form also leaves as PKCS#8.
            fitting = pkcs8_of(key.get());
        } catch (const Error&) {
            // A key that cannot be written out again cannot be served either.
        }
    }
    // What the parsers left on the queue must not reach the next error text.
    ERR_clear_error();
    return fitting;
}

}  // namespace tw::remote
