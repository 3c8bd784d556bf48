#pragma once
// A TLS 1.3 server that is not the Host: `openssl s_server` serving the
// files of a folder with a certificate and key of the test's choosing, and
// the PEM files it reads, made with OpenSSL, a key that does not belong to
// its certificate included.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

#include "base/openssl.h"

namespace tw::test {

namespace stranger_detail {

inline void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string bio_text(BIO* bio) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(length));
}

inline ossl::X509Ptr certificate_of(const std::string& der) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
    ossl::X509Ptr cert(d2i_X509(nullptr, &bytes, static_cast<long>(der.size())));
    if (!cert) throw std::runtime_error("not a certificate");
    return cert;
}

inline std::string key_pem(EVP_PKEY* key) {
    ossl::Bio bio(BIO_new(BIO_s_mem()));
    if (PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw std::runtime_error("key not written");
    return bio_text(bio.get());
}

}  // namespace stranger_detail

inline std::string certificate_pem(const std::string& der) {
    ossl::Bio bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), stranger_detail::certificate_of(der).get());
    return stranger_detail::bio_text(bio.get());
}

inline std::string private_key_pem(std::string_view pkcs8_der) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(pkcs8_der.data());
    ossl::PKey key(d2i_AutoPrivateKey(nullptr, &bytes, static_cast<long>(pkcs8_der.size())));
    if (!key) throw std::runtime_error("not a key");
    return stranger_detail::key_pem(key.get());
}

// A P-256 key that claims the public key of the certificate (so a server
// takes it as the certificate's own) with a private part of its own: every
// signature made with it fails against the certificate.
inline std::string forged_key_pem(const std::string& cert_der) {
    const ossl::X509Ptr cert = stranger_detail::certificate_of(cert_der);
    std::array<unsigned char, 256> point{};
    std::size_t point_size = 0;
    if (EVP_PKEY_get_octet_string_param(X509_get0_pubkey(cert.get()), OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                        point.size(), &point_size) != 1)
        throw std::runtime_error("no public key");
    const ossl::PKey other(EVP_EC_gen("P-256"));
    BIGNUM* secret = nullptr;
    EVP_PKEY_get_bn_param(other.get(), OSSL_PKEY_PARAM_PRIV_KEY, &secret);
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_utf8_string(build, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0);
    OSSL_PARAM_BLD_push_octet_string(build, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point_size);
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_PRIV_KEY, secret);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
    const ossl::PKeyCtx context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* made = nullptr;
    const bool ok = EVP_PKEY_fromdata_init(context.get()) == 1 &&
                    EVP_PKEY_fromdata(context.get(), &made, EVP_PKEY_KEYPAIR, params) == 1;
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    BN_clear_free(secret);
    if (!ok) throw std::runtime_error("forged key not made");
    const ossl::PKey forged(made);
    return stranger_detail::key_pem(forged.get());
}

// `openssl s_server -WWW` on a port the system picks, serving `folder`'s
// files (GET /name answers 200 with the file's bytes, then closes).
class StrangerServer {
public:
    StrangerServer(const std::filesystem::path& folder, const std::string& cert_pem, const std::string& key_pem) {
        stranger_detail::write_text(folder / "server-cert.pem", cert_pem);
        stranger_detail::write_text(folder / "server-key.pem", key_pem);
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
        child_ = ::fork();
        if (child_ < 0) throw std::runtime_error("openssl did not start");
        if (child_ == 0) {
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);
            if (::chdir(folder.c_str()) != 0) ::_exit(126);
            ::execlp("openssl", "openssl", "s_server", "-accept", "0", "-tls1_3", "-WWW", "-cert", "server-cert.pem",
                     "-key", "server-key.pem", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        output_ = ::fdopen(out[0], "r");
        wait_listening();
    }
    ~StrangerServer() {
        ::kill(child_, SIGTERM);
        ::waitpid(child_, nullptr, 0);
        if (output_ != nullptr) std::fclose(output_);
    }
    StrangerServer(const StrangerServer&) = delete;
    StrangerServer& operator=(const StrangerServer&) = delete;

    std::uint16_t port() const { return port_; }

private:
    // Its line "ACCEPT [::]:<port>" comes once it listens.
    void wait_listening() {
        std::array<char, 256> line{};
        std::string seen;
        while (std::fgets(line.data(), static_cast<int>(line.size()), output_) != nullptr) {
            const std::string text = line.data();
            seen += text;
            if (text.starts_with("ACCEPT")) {
                port_ = static_cast<std::uint16_t>(std::stoi(text.substr(text.rfind(':') + 1)));
                return;
            }
        }
        throw std::runtime_error("openssl s_server did not listen: " + seen);
    }

    pid_t child_ = -1;
    FILE* output_ = nullptr;
    std::uint16_t port_ = 0;
};

}  // namespace tw::test
