#include "store/store_key.h"

#include <array>
#include <utility>

#include <openssl/core_names.h>
#include <openssl/crypto.h>

#include "base/hex.h"
#include "base/openssl.h"
#include "base/secret_text.h"

namespace tw::store {
namespace {

// Both labels are fixed forever: changing one makes every existing store
// unopenable.
constexpr std::string_view check_label = "tanglewick store key check";
constexpr std::string_view database_label = "tanglewick database key";
static_assert(check_label.size() == 26);
static_assert(database_label.size() == 23);

using Mac = std::array<std::uint8_t, 32>;

void require(int ok) {
    if (ok != 1) ossl::abort_with_error_text("HMAC-SHA-256 failed: ");
}

Mac hmac_sha256(const RawKey& key, std::string_view label) {
    ossl::Mac mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    if (!mac) require(0);
    ossl::MacCtx ctx(EVP_MAC_CTX_new(mac.get()));
    if (!ctx) require(0);
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    require(EVP_MAC_init(ctx.get(), key.data(), key.size(), params));
    require(EVP_MAC_update(ctx.get(), reinterpret_cast<const unsigned char*>(label.data()), label.size()));
    Mac out{};
    std::size_t length = 0;
    require(EVP_MAC_final(ctx.get(), out.data(), &length, out.size()));
    return out;
}

}  // namespace

StoreKeys::~StoreKeys() { OPENSSL_cleanse(raw.data(), raw.size()); }

std::string key_check_value(const RawKey& key) {
    const Mac mac = hmac_sha256(key, check_label);
    return to_hex(std::span(mac).first(16));
}

DatabaseKeyText::DatabaseKeyText(std::size_t size) : text_(size, '\0') {}

DatabaseKeyText::DatabaseKeyText(DatabaseKeyText&& other) noexcept : text_(std::move(other.text_)) {
    wipe(other.text_);
}

DatabaseKeyText& DatabaseKeyText::operator=(DatabaseKeyText&& other) noexcept {
    if (this == &other) return *this;
    wipe(text_);
    text_ = std::move(other.text_);
    wipe(other.text_);
    return *this;
}

DatabaseKeyText::~DatabaseKeyText() { wipe(text_); }

DatabaseKeyText database_key_text(const RawKey& key) {
    static constexpr char digits[] = "0123456789ABCDEF";
    Mac mac = hmac_sha256(key, database_label);
    DatabaseKeyText text(2 + 2 * mac.size() + 1);
    char* out = text.data();
    *out++ = 'x';
    *out++ = '\'';
    for (const std::uint8_t byte : mac) {
        *out++ = digits[byte >> 4];
        *out++ = digits[byte & 0x0F];
    }
    *out = '\'';
    OPENSSL_cleanse(mac.data(), mac.size());
    return text;
}

}  // namespace tw::store
