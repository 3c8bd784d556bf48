// The server's certificate and sealed key in a data directory whose store
// key lives in a real (private) keyring, checked with the openssl program.
#include <sys/stat.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "remote/self_signed_certificate.h"
#include "remote/server_certificate.h"
#include "store/file_io.h"
#include "store/key_cache.h"
#include "store/open_store.h"
#include "store/sealed_file.h"
#include "store/staging_files.h"
#include "store/store_test_support.h"
#include "support/temp_dir.h"

namespace tw::remote {
namespace {

namespace fs = std::filesystem;
using test::error_of;
using test::mode_of;
using test::read_text;
using test::write_text;

// A status of -1 means the command could not be started. Otherwise it is the raw value from
// pclose, where 0 stands for a normal exit with code 0.
struct Output {
    int status = -1;
    std::string text;  // standard output
};

// The command goes through the shell, so paths in it need quoted(). Standard error is not captured
// and therefore never appears in text.
Output run(const std::string& command) {
    Output out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    // A line longer than 511 bytes arrives in several pieces, which are joined again as they are
    // appended. Each piece is added as a C string, so this suits text output and not binary data.
    std::array<char, 512> buffer{};
    while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe) != nullptr) out.text += buffer.data();
    // Waits for the command to end, so files that openssl writes are complete once run returns.
    out.status = ::pclose(pipe);
    return out;
}

// Single quotes keep blanks and other special characters in the path from being read by the shell.
// The path must not contain a single quote itself.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// openssl's own fingerprint of a DER certificate file, in our grouping.
std::string openssl_fingerprint(const fs::path& cert) {
    // The output is a label, an equals sign and the digest as hex pairs with colons between them.
    const Output out = run("openssl x509 -inform DER -noout -fingerprint -sha256 -in " + quoted(cert));
    const auto equals = out.text.find('=');
    // The failure comes back as text that can never equal a fingerprint, so the caller's
    // comparison fails and prints the reason.
    if (out.status != 0 || equals == std::string::npos) return "openssl failed: " + out.text;
    std::string hex;
    // Starts after the equals sign because the label in front of it contains letters that are hex
    // digits too. Colons and the line end are dropped.
    for (const char c : out.text.substr(equals + 1))
        if (std::isxdigit(static_cast<unsigned char>(c))) hex += c;
    std::string grouped;
    // The 64 digits of a SHA-256 become 16 groups of four, with a blank before each group but the
    // first.
    for (std::size_t i = 0; i < hex.size(); i += 4) grouped += (i ? " " : "") + hex.substr(i, 4);
    return grouped;
}

bool is_fingerprint_text(const std::string& text) {
    return std::regex_match(text, std::regex("[0-9A-F]{4}( [0-9A-F]{4}){15}"));
}

// The identity of a file's content as last written: inode and change time.
std::string written_state(const fs::path& path) {
    // A file replaced by renaming gets another inode and one rewritten in place gets a new
    // modification time, so either way of writing shows. A mere change of mode does not alter the
    // result.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return "missing";
    return std::to_string(info.st_ino) + "/" + std::to_string(info.st_mtim.tv_sec) + "." +
           std::to_string(info.st_mtim.tv_nsec);
}

class ServerCertificateTest : public ::testing::Test {
protected:
    // The key file is sealed with the store key of this directory, so the store has to be opened
    // before any test loads a certificate or seals a key.
    void SetUp() override { store::open_store(data()); }

    const fs::path& data() const { return dir.path(); }
    fs::path folder() const { return data() / "remote"; }
    fs::path cert_file() const { return folder() / "cert.der"; }
    fs::path sealed_key_file() const { return folder() / "key.tgx"; }
    fs::path legacy_key_file() const { return folder() / "key.der"; }

    // A pair as an older version left it: cert.der beside a plain key.der.
    CertificateAndKey put_legacy_pair() {
        CertificateAndKey pair = make_self_signed_certificate();
        write_text(cert_file(), pair.cert_der);
        write_text(legacy_key_file(), std::string(pair.key_der.view()));
        return pair;
    }

    // The key file opened with the store key of the data directory.
    std::string sealed_key() const { return store::read_sealed_file(data(), sealed_key_file()); }

    // Checks that what the load returned is also what the next start will find: the same
    // certificate bytes, a sealed key that opens to the same key, a key that belongs to the
    // certificate, and a fingerprint computed from that certificate.
    void expect_pair_on_disk(const ServerCertificate& loaded) {
        EXPECT_EQ(read_text(cert_file()), loaded.cert_der);
        EXPECT_EQ(sealed_key(), loaded.key_der.view());
        EXPECT_TRUE(key_for_certificate(loaded.cert_der, loaded.key_der.view()).has_value());
        EXPECT_EQ(loaded.fingerprint, certificate_fingerprint(loaded.cert_der));
    }

    test::TempDir dir;
};

TEST(CertificateFingerprint, SixteenGroupsOfFourUpperCaseDigits) {
    // Both expected texts are well-known SHA-256 values, so the function is measured against
    // something other than itself. "abc" hashes to ba7816bf..., shown here in upper case and in
    // groups of four.
    EXPECT_EQ(certificate_fingerprint(""),
              "E3B0 C442 98FC 1C14 9AFB F4C8 996F B924 27AE 41E4 649B 934C A495 991B 7852 B855");
    EXPECT_EQ(certificate_fingerprint("abc"),
              "BA78 16BF 8F01 CFEA 4141 40DE 5DAE 2223 B003 61A3 9617 7A9C B410 FF61 F200 15AD");
}

TEST_F(ServerCertificateTest, FirstStartMakesAnOwnerOnlyCertificateAndSealedKey) {
    // With a umask of 0 nothing is masked off new files, so the modes checked below must come from
    // the code that creates them and not from the environment.
    const test::UmaskGuard permissive(0);
    const ServerCertificate loaded = load_remote_cert(data());
    EXPECT_TRUE(is_fingerprint_text(loaded.fingerprint)) << loaded.fingerprint;
    // 64 digits and 15 blanks make 79 characters.
    EXPECT_EQ(loaded.fingerprint.size(), 79u);
    expect_pair_on_disk(loaded);
    const std::string sealed = read_text(sealed_key_file());
    EXPECT_TRUE(sealed.starts_with("TGX1"));
    // The private key must not appear in plain bytes anywhere in the sealed file.
    EXPECT_EQ(sealed.find(loaded.key_der.view()), std::string::npos);
    EXPECT_EQ(mode_of(folder()), 0700u);
    EXPECT_EQ(mode_of(cert_file()), 0600u);
    EXPECT_EQ(mode_of(sealed_key_file()), 0600u);
    EXPECT_FALSE(fs::exists(legacy_key_file()));
}

TEST_F(ServerCertificateTest, OpensslSeesAP256CertificateForTanglewickHostSignedWithItsOwnKey) {
    const ServerCertificate loaded = load_remote_cert(data());
    // openssl hashes the file on its own, so the owner can compare the shown fingerprint with what
    // other tools display.
    EXPECT_EQ(openssl_fingerprint(cert_file()), loaded.fingerprint);

    const Output text = run("openssl x509 -inform DER -noout -text -in " + quoted(cert_file()));
    ASSERT_EQ(text.status, 0);
    EXPECT_NE(text.text.find("Signature Algorithm: ecdsa-with-SHA256"), std::string::npos) << text.text;
    EXPECT_NE(text.text.find("NIST CURVE: P-256"), std::string::npos) << text.text;
    const Output names = run("openssl x509 -inform DER -noout -ext subjectAltName -in " + quoted(cert_file()));
    // The line end right after the name shows that nothing follows it, and the missing comma below
    // shows that there is no second entry.
    EXPECT_NE(names.text.find("DNS:tanglewick-host\n"), std::string::npos) << names.text;
    EXPECT_EQ(names.text.find(','), std::string::npos) << "one name only: " << names.text;

    // Self-signed: it verifies as its own issuer, and the private key handed
    // out has the certificate's public key.
    const fs::path pem = dir / "cert.pem";
    const fs::path key = dir / "key.pkcs8";
    // The key on disk is sealed and openssl could not read it, so the plain key from memory is
    // written to a scratch file in the temporary directory.
    write_text(key, std::string(loaded.key_der.view()));
    ASSERT_EQ(run("openssl x509 -inform DER -in " + quoted(cert_file()) + " -out " + quoted(pem)).status, 0);
    // The same file serves as the trusted issuer and as the certificate to check, which can only
    // succeed if it was signed with its own key.
    const Output verified = run("openssl verify -CAfile " + quoted(pem) + " " + quoted(pem));
    EXPECT_EQ(verified.text, pem.string() + ": OK\n");
    const Output from_cert = run("openssl x509 -noout -pubkey -in " + quoted(pem));
    const Output from_key = run("openssl pkey -inform DER -pubout -in " + quoted(key));
    ASSERT_EQ(from_key.status, 0);
    // Without this check two empty outputs would be equal and the comparison below would prove
    // nothing.
    EXPECT_NE(from_cert.text.find("BEGIN PUBLIC KEY"), std::string::npos);
    EXPECT_EQ(from_cert.text, from_key.text);
}

TEST_F(ServerCertificateTest, SecondStartReturnsTheSamePairWithoutWritingAnything) {
    const ServerCertificate first = load_remote_cert(data());
    // Taken after the first load and compared after the second, so rewriting even identical bytes
    // would fail the test.
    const std::string cert_state = written_state(cert_file());
    const std::string key_state = written_state(sealed_key_file());
    const ServerCertificate second = load_remote_cert(data());
    EXPECT_EQ(second.fingerprint, first.fingerprint);
    EXPECT_EQ(second.cert_der, first.cert_der);
    EXPECT_EQ(second.key_der.view(), first.key_der.view());
    EXPECT_EQ(written_state(cert_file()), cert_state);
    EXPECT_EQ(written_state(sealed_key_file()), key_state);
}

TEST_F(ServerCertificateTest, LegacyPlainKeyIsSealedAndRemovedKeepingTheFingerprint) {
    struct Case {
        std::string form;
        std::string convert;  // openssl arguments from PKCS#8 DER to this form; empty: as it is
    };
    // The same key is tried in two encodings. For the second, -traditional makes openssl write the
    // older EC structure in place of PKCS#8.
    for (const Case& c : std::vector<Case>{{"PKCS#8", ""}, {"the older EC form", "-traditional"}}) {
        const CertificateAndKey pair = put_legacy_pair();
        if (!c.convert.empty()) {
            const fs::path converted = dir / "converted.der";
            ASSERT_EQ(run("openssl pkey -inform DER -outform DER " + c.convert + " -in " + quoted(legacy_key_file()) +
                          " -out " + quoted(converted))
                          .status,
                      0);
            // Makes sure the conversion really changed the encoding; otherwise the second case
            // would only repeat the first.
            ASSERT_NE(read_text(converted), pair.key_der.view());
            fs::rename(converted, legacy_key_file());
        }
        const ServerCertificate loaded = load_remote_cert(data());
        EXPECT_EQ(loaded.fingerprint, certificate_fingerprint(pair.cert_der)) << c.form;
        // The key comes back as the original PKCS#8 bytes in both cases, so the older form is
        // converted during the load and not passed through.
        EXPECT_EQ(loaded.key_der.view(), pair.key_der.view()) << c.form;
        EXPECT_FALSE(fs::exists(legacy_key_file())) << c.form;
        expect_pair_on_disk(loaded);
        EXPECT_EQ(mode_of(sealed_key_file()), 0600u);
        // The plain key is gone by now, so this load has to manage with the sealed one alone.
        EXPECT_EQ(load_remote_cert(data()).fingerprint, loaded.fingerprint) << c.form;
        // Both forms use the same directory, and files left from the first would let the second
        // pass or fail for the wrong reason.
        delete_certificate_files(data());
    }
}

TEST_F(ServerCertificateTest, ALegacyKeyThatFitsReplacesASealedKeyThatDoesNot) {
    const CertificateAndKey other = make_self_signed_certificate();
    // This key opens properly but belongs to another certificate. The load must therefore test
    // whether a key fits, and not stop at the first one it can read.
    store::write_sealed_file(data(), sealed_key_file(), other.key_der.view());
    const CertificateAndKey pair = put_legacy_pair();
    const ServerCertificate loaded = load_remote_cert(data());
    EXPECT_EQ(loaded.fingerprint, certificate_fingerprint(pair.cert_der));
    // The sealed file now holds the legacy key, so the key that did not fit has been overwritten.
    EXPECT_EQ(sealed_key(), pair.key_der.view());
    EXPECT_FALSE(fs::exists(legacy_key_file()));
}

TEST_F(ServerCertificateTest, ANewPairReplacesACertificateWithoutAKeyThatFitsIt) {
    // A key other than the store's own, used to seal a file that is well formed but cannot be
    // opened here.
    const store::GcmKey other_store_key{test::filled_key(0x5a)};
    struct Case {
        std::string what;
        // Runs when cert.der already holds the certificate of kept and no key file exists. It adds
        // the key files for its case or spoils the certificate.
        std::function<void(const CertificateAndKey& kept, const CertificateAndKey& other)> arrange;
    };
    const std::vector<Case> cases = {
        {"both key files missing", [&](auto&, auto&) {}},
        {"a damaged sealed key", [&](auto&, auto&) { write_text(sealed_key_file(), "TGX1 but not sealed at all"); }},
        {"a key sealed under another store key",
         [&](const CertificateAndKey& kept, auto&) {
             const auto plain = kept.key_der.view();
             // Sealed in the usual format with the usual associated data, so the store key is the
             // only thing that differs.
             const store::Bytes sealed = store::seal_file(
                 other_store_key, store::file_associated_data,
                 std::span(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()));
             write_text(sealed_key_file(), std::string(sealed.begin(), sealed.end()));
         }},
        {"a sealed key of another certificate",
         [&](auto&, const CertificateAndKey& other) {
             store::write_sealed_file(data(), sealed_key_file(), other.key_der.view());
         }},
        {"a legacy key of another certificate",
         [&](auto&, const CertificateAndKey& other) { write_text(legacy_key_file(), std::string(other.key_der.view())); }},
        {"a legacy key that is no key", [&](auto&, auto&) { write_text(legacy_key_file(), "not DER"); }},
        {"a damaged certificate with its own key",
         [&](const CertificateAndKey& kept, auto&) {
             store::write_sealed_file(data(), sealed_key_file(), kept.key_der.view());
             // The key is good and would fit the whole certificate, so only the cut can be the
             // cause of the new pair.
             write_text(cert_file(), kept.cert_der.substr(0, kept.cert_der.size() / 2));
         }},
        {"a certificate with bytes after it, whose fingerprint no viewer would see",
         [&](const CertificateAndKey& kept, auto&) {
             store::write_sealed_file(data(), sealed_key_file(), kept.key_der.view());
             // The fingerprint covers all bytes of the file, the extra ones included, whereas a
             // viewer hashes only the certificate. The two would never match, so the pair is
             // replaced although its key fits.
             write_text(cert_file(), kept.cert_der + "extra");
         }},
    };
    for (const Case& c : cases) {
        const CertificateAndKey kept = make_self_signed_certificate();
        const CertificateAndKey other = make_self_signed_certificate();
        write_text(cert_file(), kept.cert_der);
        c.arrange(kept, other);
        // Read after arrange, because some cases change the certificate file.
        const std::string old_cert = read_text(cert_file());

        const ServerCertificate loaded = load_remote_cert(data());
        // Neither the old file nor either of the prepared certificates may come back; the pair has
        // to be newly made.
        EXPECT_NE(loaded.cert_der, old_cert) << c.what;
        EXPECT_NE(loaded.fingerprint, certificate_fingerprint(kept.cert_der)) << c.what;
        EXPECT_NE(loaded.fingerprint, certificate_fingerprint(other.cert_der)) << c.what;
        expect_pair_on_disk(loaded);
        // Clears the directory, so that the next case starts without key files.
        delete_certificate_files(data());
    }
}

TEST_F(ServerCertificateTest, ACertificateThatCannotBeReadFailsTheLoadAndIsKept) {
    struct Case {
        std::string what;
        std::function<void()> make_unreadable;
        std::string reason;
    };
    // A certificate that is there but cannot be read is not treated as a missing one. Making a new
    // pair would change the fingerprint, so the load must fail with the system's reason and leave
    // everything in place.
    const std::vector<Case> cases = {
        {"a folder in its place", [&] { fs::create_directories(cert_file()); }, "Is a directory"},
        {"a link that loops",
         [&] {
             fs::create_directories(folder());
             // The target is relative to the folder of the link, so the link points at itself and
             // opening it fails.
             fs::create_symlink("cert.der", cert_file());
         },
         "Too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        c.make_unreadable();
        EXPECT_EQ(error_of([&] { load_remote_cert(data()); }),
                  "Tanglewick cannot read its certificate " + cert_file().string() + ": " + c.reason)
            << c.what;
        // The load must fail before it writes a new key; a key left here would belong to no
        // certificate.
        EXPECT_FALSE(fs::exists(sealed_key_file())) << c.what;
        // Asks for the directory entry itself. fs::exists follows links and could not resolve the
        // one that loops.
        EXPECT_TRUE(store::entry_exists(cert_file())) << c.what;
        // Removes the folder or link made by this case, so that the next can put its own in the
        // same place.
        fs::remove_all(folder());
    }
}

TEST_F(ServerCertificateTest, WithoutTheStoreKeyTheLoadFailsAndTheCertificateStays) {
    const ServerCertificate before = load_remote_cert(data());
    // From here on a request for the store key of this directory gives this error, whose text must
    // reach the caller of the load unchanged.
    store::remember_store_error(data(), "the keyring is locked");
    EXPECT_EQ(error_of([&] { load_remote_cert(data()); }), "the keyring is locked");
    EXPECT_EQ(read_text(cert_file()), before.cert_der);
    // Opening the store again makes the key available once more. The equal fingerprint below shows
    // that the failed load damaged neither file.
    store::open_store(data());
    EXPECT_EQ(load_remote_cert(data()).fingerprint, before.fingerprint);
}

TEST_F(ServerCertificateTest, WideModesOfAnOlderFolderAreNarrowed) {
    const ServerCertificate before = load_remote_cert(data());
    // Wider modes than the load itself would set, on the folder and on both files. The load must
    // narrow them while keeping the pair, so the fingerprint is compared too.
    fs::permissions(folder(), fs::perms(0755));
    fs::permissions(cert_file(), fs::perms(0644));
    fs::permissions(sealed_key_file(), fs::perms(0664));
    EXPECT_EQ(load_remote_cert(data()).fingerprint, before.fingerprint);
    EXPECT_EQ(mode_of(folder()), 0700u);
    EXPECT_EQ(mode_of(cert_file()), 0600u);
    EXPECT_EQ(mode_of(sealed_key_file()), 0600u);
}

TEST_F(ServerCertificateTest, DeletingTheFilesMakesTheNextLoadANewPair) {
    const ServerCertificate before = load_remote_cert(data());
    // Puts a plain key beside the sealed pair, so that all three files exist and the deletion has
    // to cover each of them.
    write_text(legacy_key_file(), "old");
    delete_certificate_files(data());
    for (const fs::path& gone : {cert_file(), sealed_key_file(), legacy_key_file()}) EXPECT_FALSE(fs::exists(gone));
    delete_certificate_files(data());  // nothing left to delete is no failure
    const ServerCertificate after = load_remote_cert(data());
    // A different fingerprint shows that nothing of the deleted pair was reused.
    EXPECT_NE(after.fingerprint, before.fingerprint);
    expect_pair_on_disk(after);
}

}  // namespace
}  // namespace tw::remote
