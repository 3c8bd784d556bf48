#include "store/sealed_file.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <openssl/crypto.h>

#include "base/error.h"
#include "base/openssl.h"
#include "base/random.h"

namespace tw::store {
namespace {

constexpr std::size_t nonce_size = 12;
constexpr std::size_t tag_size = 16;
constexpr std::size_t header_size = sealed_file_magic.size() + nonce_size;
static_assert(header_size + tag_size == sealed_overhead);
static_assert(header_size == 16 && tag_size == 16, "PieceSealer's arrays");

constexpr const char* not_sealed_text = "not a Tanglewick encrypted file";
constexpr const char* damaged_text = "This file is damaged or was not made by this Tanglewick";

int checked_int(std::size_t n) {
    // Sealed files hold one message or one key; more than 2 GiB is a bug.
    if (n > static_cast<std::size_t>(INT_MAX)) {
        log_diagnostic("sealed file larger than 2 GiB");
        std::abort();
    }
    return static_cast<int>(n);
}

const std::uint8_t* aad_bytes(std::string_view text) {
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

// Sealing with a valid key and lengths below 2 GiB cannot fail in OpenSSL;
// if it ever does, continuing would write unsealed or broken files.
void require(int ok, const char* step) {
    if (ok != 1) ossl::abort_with_error_text(std::string("AES-256-GCM ") + step + " failed: ");
}

ossl::CipherCtx gcm_context(const GcmKey& key, const std::uint8_t* nonce, bool encrypt) {
    ossl::CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) require(0, "context");
    require(EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes().data(), nonce,
                              encrypt ? 1 : 0),
            "init");
    return ctx;
}

}  // namespace

std::string message_associated_data(std::int64_t account_id, std::int64_t message_id) {
    return "tgx1:" + std::to_string(account_id) + ":" + std::to_string(message_id);
}

GcmKey::GcmKey(std::span<const std::uint8_t, gcm_key_size> raw) {
    std::copy(raw.begin(), raw.end(), raw_.begin());
}

GcmKey::GcmKey(const GcmKey& other) : raw_(other.raw_) {}

GcmKey& GcmKey::operator=(const GcmKey& other) {
    raw_ = other.raw_;
    return *this;
}

GcmKey::~GcmKey() { OPENSSL_cleanse(raw_.data(), raw_.size()); }

Bytes seal_file(const GcmKey& key, std::string_view associated_data,
                std::span<const std::uint8_t> plaintext) {
    Bytes out;
    out.reserve(plaintext.size() + sealed_overhead);
    seal_in_pieces(key, associated_data, plaintext,
                   [&out](std::span<const std::uint8_t> piece) { out.insert(out.end(), piece.begin(), piece.end()); });
    return out;
}

struct PieceSealer::Context {
    ossl::CipherCtx ctx;
};

PieceSealer::PieceSealer(const GcmKey& key, std::string_view associated_data) {
    std::copy(sealed_file_magic.begin(), sealed_file_magic.end(), header_.begin());
    std::uint8_t* nonce = header_.data() + sealed_file_magic.size();
    random_bytes(std::span<std::uint8_t>(nonce, nonce_size));
    context_ = std::make_unique<Context>(Context{gcm_context(key, nonce, true)});
    int len = 0;
    require(EVP_EncryptUpdate(context_->ctx.get(), nullptr, &len, aad_bytes(associated_data),
                              checked_int(associated_data.size())),
            "associated data");
}

PieceSealer::PieceSealer(PieceSealer&&) noexcept = default;
PieceSealer& PieceSealer::operator=(PieceSealer&&) noexcept = default;
PieceSealer::~PieceSealer() = default;

void PieceSealer::seal(std::span<const std::uint8_t> plain, std::span<std::uint8_t> out) {
    int len = 0;
    if (plain.empty()) return;
    require(out.size() == plain.size() ? 1 : 0, "piece size");
    require(EVP_EncryptUpdate(context_->ctx.get(), out.data(), &len, plain.data(), checked_int(plain.size())),
            "update");
    // A stream mode: every byte in is a byte out, at once.
    require(static_cast<std::size_t>(len) == plain.size() ? 1 : 0, "update length");
}

std::array<std::uint8_t, tag_size> PieceSealer::finish() {
    // The stream mode has nothing left over for the final step.
    std::array<std::uint8_t, tag_size> tag{};
    int len = 0;
    require(EVP_EncryptFinal_ex(context_->ctx.get(), tag.data(), &len), "final");
    require(EVP_CIPHER_CTX_ctrl(context_->ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag_size), tag.data()),
            "tag");
    return tag;
}

void seal_in_pieces(const GcmKey& key, std::string_view associated_data,
                    std::span<const std::uint8_t> plaintext, const ByteSink& sink) {
    const std::size_t n = plaintext.size();
    PieceSealer sealer(key, associated_data);
    Bytes piece(std::min(n + sealed_overhead, sealed_piece_size));
    std::copy(sealer.header().begin(), sealer.header().end(), piece.begin());
    std::size_t used = header_size;
    const auto hand_over = [&] {
        sink(std::span<const std::uint8_t>(piece.data(), used));
        used = 0;
    };
    for (std::size_t done = 0; done < n;) {
        if (used == piece.size()) hand_over();
        const std::size_t take = std::min(n - done, piece.size() - used);
        sealer.seal(plaintext.subspan(done, take), std::span<std::uint8_t>(piece.data() + used, take));
        used += take;
        done += take;
    }
    // The tag closes the last piece, or goes alone when it does not fit.
    const auto tag = sealer.finish();
    if (used + tag_size > piece.size()) hand_over();
    std::copy(tag.begin(), tag.end(), piece.data() + used);
    used += tag_size;
    hand_over();
}

std::span<std::uint8_t> open_sealed_in_place(const GcmKey& key, std::string_view associated_data,
                                             std::span<std::uint8_t> sealed) {
    if (sealed.size() < sealed_overhead ||
        !std::equal(sealed_file_magic.begin(), sealed_file_magic.end(), sealed.begin()))
        throw Error(not_sealed_text);
    const std::size_t n = sealed.size() - sealed_overhead;
    std::uint8_t* body = sealed.data() + header_size;
    std::uint8_t* tag = body + n;

    auto ctx = gcm_context(key, sealed.data() + sealed_file_magic.size(), false);
    int len = 0;
    bool ok = EVP_DecryptUpdate(ctx.get(), nullptr, &len, aad_bytes(associated_data),
                                checked_int(associated_data.size())) == 1;
    if (ok && n > 0) ok = EVP_DecryptUpdate(ctx.get(), body, &len, body, checked_int(n)) == 1;
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag_size), tag) == 1;
    ok = ok && EVP_DecryptFinal_ex(ctx.get(), tag, &len) == 1;
    if (!ok) {
        ossl::take_error_text();  // a failed check is an answer, not a diagnostic
        // Unauthenticated plaintext must not linger in the caller's memory.
        OPENSSL_cleanse(sealed.data(), sealed.size());
        throw Error(damaged_text);
    }
    return sealed.subspan(header_size, n);
}

Bytes open_sealed_file(const GcmKey& key, std::string_view associated_data, Bytes sealed) {
    const std::span<std::uint8_t> plain = open_sealed_in_place(key, associated_data, sealed);
    std::memmove(sealed.data(), plain.data(), plain.size());
    sealed.resize(plain.size());
    return sealed;
}

}  // namespace tw::store
