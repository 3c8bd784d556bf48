#pragma once
// The server's own certificate and private key, kept in the `remote` folder
// of the data directory: cert.der plain, the key sealed with the store key
// in key.tgx (an older key.der is sealed into it once and removed). The
// folder is owner-only (0700), its files too (0600).
#include <filesystem>
#include <string>
#include <string_view>

#include "base/certificate_fingerprint.h"
#include "base/secret_text.h"

namespace tw::remote {

inline constexpr std::string_view remote_folder_name = "remote";
inline constexpr std::string_view certificate_file_name = "cert.der";
inline constexpr std::string_view sealed_key_file_name = "key.tgx";
inline constexpr std::string_view legacy_key_file_name = "key.der";

struct ServerCertificate {
    std::string cert_der;     // the bytes of cert.der
    SecretText key_der;       // the private key, PKCS#8 DER
    std::string fingerprint;  // tw::certificate_fingerprint(cert_der)
};

// The certificate and its key. A readable cert.der is kept with the first
// key file that opens and belongs to it (the sealed one, else the legacy one,
// which is then sealed and removed). A new pair replaces both files when
// cert.der is missing or no key belonging to it can be read.
// Throws Error: "Tanglewick cannot read its certificate {path}: {reason}"
// when cert.der exists but cannot be read (nothing is replaced then); the
// text of the folder creation, of the store key (sealing) or of writing a
// file; "could not make a certificate: {}"; "Tanglewick cannot keep {path}
// private: {reason}" when a mode cannot be narrowed.
ServerCertificate load_remote_cert(const std::filesystem::path& data_dir);

// Removes cert.der, key.tgx and key.der, in that order; ignores every
// failure, a missing file included.
void delete_certificate_files(const std::filesystem::path& data_dir) noexcept;

}  // namespace tw::remote
