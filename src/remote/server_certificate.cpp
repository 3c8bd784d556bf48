#include "remote/server_certificate.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "base/error.h"
#include "base/os_error.h"
#include "remote/self_signed_certificate.h"
#include "store/file_io.h"
#include "store/staging_files.h"

namespace tw::remote {
namespace {

namespace fs = std::filesystem;

constexpr mode_t private_folder_mode = 0700;
constexpr mode_t private_file_mode = 0600;

struct CertificateFiles {
    explicit CertificateFiles(const fs::path& data_dir)
        : folder(data_dir / remote_folder_name),
          cert(folder / certificate_file_name),
          sealed_key(folder / sealed_key_file_name),
          legacy_key(folder / legacy_key_file_name) {}

    fs::path folder;
    fs::path cert;
    fs::path sealed_key;
    fs::path legacy_key;
};

// Narrows an existing entry to exactly `mode`; a missing one is left alone.
void keep_private(const fs::path& path, mode_t mode) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || (info.st_mode & 07777) == mode) return;
    if (::chmod(path.c_str(), mode) != 0)
        throw Error("Tanglewick cannot keep " + path.string() + " private: " + os_error_text(errno));
}

// The certificate's bytes, or nothing when there is no such file. One that
// is there but cannot be read is an error: replacing it would change the
// fingerprint every viewer has confirmed.
std::optional<std::string> read_certificate(const fs::path& path) {
    try {
        return store::read_file_if_present(path);
    } catch (const Error& error) {
        throw Error("Tanglewick cannot read its certificate " + path.string() + ": " + error.message());
    }
}

std::optional<SecretText> sealed_key_for(const fs::path& data_dir, const CertificateFiles& files,
                                         std::string_view cert_der) {
    std::string opened;
    try {
        opened = store::read_sealed_file(data_dir, files.sealed_key);
    } catch (const Error&) {
        return std::nullopt;  // missing, damaged or sealed under another store key
    }
    const SecretText key(std::move(opened));
    return key_for_certificate(cert_der, key.view());
}

// The plain key.der of an older version, sealed into key.tgx and removed.
// Throws the error of sealing or writing.
std::optional<SecretText> migrated_legacy_key(const fs::path& data_dir, const CertificateFiles& files,
                                              std::string_view cert_der) {
    std::optional<std::string> plain;
    try {
        plain = store::read_file_if_present(files.legacy_key);
    } catch (const Error&) {
        return std::nullopt;
    }
    if (!plain) return std::nullopt;
    const SecretText legacy(std::move(*plain));
    std::optional<SecretText> key = key_for_certificate(cert_der, legacy.view());
    if (!key) return std::nullopt;
    store::write_sealed_file(data_dir, files.sealed_key, key->view());
    std::error_code ignored;
    fs::remove(files.legacy_key, ignored);
    return key;
}

std::optional<ServerCertificate> kept_certificate(const fs::path& data_dir, const CertificateFiles& files) {
    std::optional<std::string> cert = read_certificate(files.cert);
    if (!cert) return std::nullopt;
    std::optional<SecretText> key = sealed_key_for(data_dir, files, *cert);
    if (!key) key = migrated_legacy_key(data_dir, files, *cert);
    if (!key) return std::nullopt;
    std::string fingerprint = certificate_fingerprint(*cert);
    return ServerCertificate{std::move(*cert), std::move(*key), std::move(fingerprint)};
}

// The key is sealed first: sealing needs the store key, the step most likely
// to fail, and a failure there must leave cert.der as it was. A run stopped
// between the two writes leaves a key that does not fit cert.der, which the
// next load replaces with a new pair.
ServerCertificate new_certificate(const fs::path& data_dir, const CertificateFiles& files) {
    store::create_private_directories(files.folder);
    CertificateAndKey made = make_self_signed_certificate();
    store::write_sealed_file(data_dir, files.sealed_key, made.key_der.view());
    store::write_file_atomic(files.cert, made.cert_der);
    std::string fingerprint = certificate_fingerprint(made.cert_der);
    return ServerCertificate{std::move(made.cert_der), std::move(made.key_der), std::move(fingerprint)};
}

}  // namespace

ServerCertificate load_remote_cert(const fs::path& data_dir) {
    const CertificateFiles files(data_dir);
    keep_private(files.folder, private_folder_mode);
    std::optional<ServerCertificate> kept = kept_certificate(data_dir, files);
    ServerCertificate loaded = kept ? std::move(*kept) : new_certificate(data_dir, files);
    keep_private(files.cert, private_file_mode);
    keep_private(files.sealed_key, private_file_mode);
    return loaded;
}

void delete_certificate_files(const fs::path& data_dir) noexcept {
    const CertificateFiles files(data_dir);
    for (const fs::path* path : {&files.cert, &files.sealed_key, &files.legacy_key}) {
        std::error_code ignored;
        fs::remove(*path, ignored);
    }
}

}  // namespace tw::remote
