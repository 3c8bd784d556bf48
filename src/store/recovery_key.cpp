#include "store/recovery_key.h"

#include <array>

#include <openssl/core_names.h>
#include <openssl/crypto.h>

#include "base/error.h"
#include "base/openssl.h"
#include "base/random.h"

namespace tw::store {
namespace {

// Names the derivation. Fixed forever: keys made with one label cannot be
// unlocked with another.
constexpr std::string_view wrap_label = "tanglewick recovery key";
static_assert(wrap_label.size() == 23);

constexpr std::size_t check_modulus = 1021;
constexpr std::size_t shown_length = recovery_data_length + 2;

constexpr const char* typo_text =
    "That recovery key has a typo. Check each character against the one you saved.";
constexpr const char* length_text = "A recovery key has 28 letters and numbers, in seven groups of four.";

std::size_t symbol_value(char c) {
    const auto at = recovery_alphabet.find(c);
    return at == std::string_view::npos ? 0 : at;
}

// Bits [first, first + 5) of the buffer, most significant first.
std::size_t five_bits(std::span<const std::uint8_t> bytes, std::size_t first) {
    std::size_t value = 0;
    for (std::size_t bit = first; bit < first + 5; ++bit) {
        const unsigned byte = bytes[bit / 8];
        value = value << 1 | ((byte >> (7 - bit % 8)) & 1u);
    }
    return value;
}

// What a typed character stands for: the alphabet character, a skipped one
// ('\0'), or a typo ('?').
char read_typed(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    switch (c) {
    case ' ': case '\t': case '\r': case '\n': case '-': return '\0';
    case 'I': case 'L': return '1';
    case 'O': return '0';
    default: return recovery_alphabet.find(c) == std::string_view::npos ? '?' : c;
    }
}

void require(int ok) {
    if (ok != 1) ossl::abort_with_error_text("HKDF-SHA-256 failed: ");
}

}  // namespace

std::string generate_recovery_key() {
    auto bytes = random_array<18>();
    std::string data;
    for (std::size_t i = 0; i < recovery_data_length; ++i)
        data.push_back(recovery_alphabet[five_bits(bytes, 5 * i)]);
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return format_recovery_key(data);
}

std::string recovery_check_chars(std::string_view data) {
    std::size_t sum = 0;
    for (std::size_t i = 0; i < data.size(); ++i) sum += (i + 1) * symbol_value(data[i]);
    const std::size_t c = sum % check_modulus;
    return {recovery_alphabet[c / 32], recovery_alphabet[c % 32]};
}

std::string format_recovery_key(std::string_view data) {
    const std::string all = std::string(data) + recovery_check_chars(data);
    std::string shown;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (i > 0 && i % 4 == 0) shown.push_back('-');
        shown.push_back(all[i]);
    }
    return shown;
}

std::string parse_recovery_key(std::string_view typed) {
    std::string kept;
    for (char c : typed) {
        const char read = read_typed(c);
        if (read == '?') throw Error(typo_text);  // also every byte of a non-ASCII character
        if (read != '\0') kept.push_back(read);
    }
    if (kept.size() != shown_length) throw Error(length_text);
    const std::string_view data = std::string_view(kept).substr(0, recovery_data_length);
    if (std::string_view(kept).substr(recovery_data_length) != recovery_check_chars(data))
        throw Error(typo_text);
    kept.resize(recovery_data_length);
    return kept;
}

GcmKey recovery_wrap_key(std::string_view data, std::span<const std::uint8_t> salt) {
    ossl::Kdf kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    if (!kdf) require(0);
    ossl::KdfCtx ctx(EVP_KDF_CTX_new(kdf.get()));
    if (!ctx) require(0);
    char digest[] = "SHA256";
    std::array<OSSL_PARAM, 5> params{};
    std::size_t n = 0;
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char*>(data.data()),
                                                    data.size());
    // No salt is the same as an all-zero one (RFC 5869) and spares OpenSSL an
    // empty buffer.
    if (!salt.empty())
        params[n++] = OSSL_PARAM_construct_octet_string(
            OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t*>(salt.data()), salt.size());
    params[n++] = OSSL_PARAM_construct_octet_string(
        OSSL_KDF_PARAM_INFO, const_cast<char*>(wrap_label.data()), wrap_label.size());
    params[n] = OSSL_PARAM_construct_end();
    RawKey out{};
    require(EVP_KDF_derive(ctx.get(), out.data(), out.size(), params.data()));
    GcmKey key(out);
    OPENSSL_cleanse(out.data(), out.size());
    return key;
}

}  // namespace tw::store
