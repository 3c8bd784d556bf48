/*
 * Seals compressed bytes into the chunks of a backup body and opens them again. In the file a
 * chunk is a 4-byte little-endian length, the cipher text and a 16-byte tag; the length counts
 * text and tag but not itself. Sealer and opener each drive their own cipher and count chunks from
 * 0, so chunks open only in the order they were sealed. The final flag is not stored but is part
 * of the nonce, so the opener finds it by trying. A body is complete only after finish(), which
 * seals the chunk the opener needs to see last.
 */
#include "archive/backup_chunks.h"

#include <algorithm>
#include <limits>

#include <openssl/evp.h>

namespace tw::archive {
namespace {

// The largest counter, 4294967295, is still used for one chunk; counting past it would wrap to 0
// and repeat a nonce under the same key, which GCM does not tolerate.
constexpr std::uint32_t last_counter = std::numeric_limits<std::uint32_t>::max();

}  // namespace

ChunkCipher::ChunkCipher(const BackupKey& key, const HeaderBytes& header, bool encrypt)
    : ctx_(EVP_CIPHER_CTX_new()), header_(header), nonce_prefix_(decode_backup_header(header).nonce_prefix) {
    // Cipher and key are set once here and the nonce is left out, so that start() can change it
    // for each chunk without expanding the key again.
    if (!ctx_ || EVP_CipherInit_ex(ctx_.get(), EVP_aes_256_gcm(), nullptr, key.bytes().data(), nullptr,
                                   encrypt ? 1 : 0) != 1)
        ossl::abort_with_error_text("fatal: AES-256-GCM set-up (", ")");
}

bool ChunkCipher::start(std::uint32_t counter, bool final_chunk) {
    const auto nonce = chunk_nonce(nonce_prefix_, counter, final_chunk);
    int ignored = 0;
    // The null cipher and key keep those set by the constructor, and -1 keeps the direction. A
    // null output buffer makes the update take the header as associated data, which GCM needs
    // before any chunk text.
    return EVP_CipherInit_ex(ctx_.get(), nullptr, nullptr, nullptr, nonce.data(), -1) == 1 &&
           EVP_CipherUpdate(ctx_.get(), nullptr, &ignored, header_.data(), static_cast<int>(header_.size())) == 1;
}

ChunkSealer::ChunkSealer(const BackupKey& key, const HeaderBytes& header, ByteSink& out)
    : cipher_(key, header, true), out_(out) {
    plain_.reserve(backup_chunk_data);
    // Room for the length field, a full chunk and its tag, so that seal() can hand the sink one
    // contiguous piece.
    sealed_.resize(4 + backup_max_chunk_length);
}

void ChunkSealer::append(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        // A full buffer is sealed only once more bytes follow, so that a body
        // of exactly 1 MiB is one final chunk.
        if (plain_.size() == backup_chunk_data) seal(false);
        // With 1,048,000 bytes collected and 1,000 arriving, 576 fill the buffer; the next round
        // seals it and the other 424 begin a new chunk.
        const std::size_t n = std::min(bytes.size(), backup_chunk_data - plain_.size());
        plain_.insert(plain_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        bytes = bytes.subspan(n);
    }
}

void ChunkSealer::finish() { seal(true); }

void ChunkSealer::seal(bool final_chunk) {
    if (counter_exhausted_) throw Error("backup too large");
    std::uint8_t* cipher_text = sealed_.data() + 4;
    int written = 0;
    int final_written = 0;
    if (!cipher_.start(counter_, final_chunk) ||
        EVP_EncryptUpdate(cipher_.get(), cipher_text, &written, plain_.data(), static_cast<int>(plain_.size())) !=
            1 ||
        EVP_EncryptFinal_ex(cipher_.get(), cipher_text + written, &final_written) != 1 ||
        EVP_CIPHER_CTX_ctrl(cipher_.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(backup_tag_size),
                            cipher_text + plain_.size()) != 1)
        throw Error("encryption failed");
    // GCM cipher text is as long as its plain text: 100 bytes give a length field of 116 and 120
    // bytes written.
    const std::size_t length = plain_.size() + backup_tag_size;
    const auto length_bytes = u32_le_bytes(static_cast<std::uint32_t>(length));
    std::copy(length_bytes.begin(), length_bytes.end(), sealed_.begin());
    out_.write(std::span(sealed_.data(), 4 + length));
    plain_.clear();
    ++chunks_sealed_;
    // The counter stays at its maximum instead of wrapping, and the flag makes the next seal()
    // throw.
    if (counter_ == last_counter)
        counter_exhausted_ = true;
    else
        ++counter_;
}

ChunkOpener::ChunkOpener(const BackupKey& key, const HeaderBytes& header, CountingFileReader& in)
    : cipher_(key, header, false), in_(in) {
    sealed_.resize(backup_max_chunk_length);
    plain_.resize(backup_chunk_data);
}

std::optional<std::span<const std::uint8_t>> ChunkOpener::next() {
    if (final_seen_) return std::nullopt;
    std::array<std::uint8_t, 4> length_bytes{};
    // A file that ends before its final chunk, at a chunk boundary or not,
    // is damaged.
    if (in_.read_full(length_bytes) != length_bytes.size()) throw BackupError(BackupFault::damaged);
    const std::uint32_t length = read_u32_le(length_bytes.data());
    // Checked before use: a greater length would run past sealed_, and one below 16 would make the
    // text size in open_with_flag() wrap around.
    if (length > backup_max_chunk_length || length < backup_tag_size) throw BackupError(BackupFault::damaged);
    const std::span<std::uint8_t> sealed(sealed_.data(), length);
    if (in_.read_full(sealed) != length) throw BackupError(BackupFault::damaged);
    // The non-final nonce is tried first because it fits every chunk but the last, so only the
    // final chunk is decrypted twice. The first attempt leaves the sealed bytes untouched, and the
    // second overwrites plain_.
    if (open_with_flag(sealed, false)) {
        // A non-final chunk with the last counter leaves no nonce for the next.
        if (counter_ == last_counter) throw BackupError(BackupFault::damaged);
        ++counter_;
    } else if (open_with_flag(sealed, true)) {
        final_seen_ = true;
    } else {
        throw BackupError(BackupFault::damaged);
    }
    return std::span<const std::uint8_t>(plain_.data(), length - backup_tag_size);
}

bool ChunkOpener::open_with_flag(std::span<const std::uint8_t> sealed, bool final_chunk) {
    const std::size_t text_size = sealed.size() - backup_tag_size;
    std::array<std::uint8_t, backup_tag_size> tag{};
    std::copy(sealed.begin() + static_cast<std::ptrdiff_t>(text_size), sealed.end(), tag.begin());
    int written = 0;
    int final_written = 0;
    // Decrypted bytes reach plain_ before the tag is verified; only success of the last call
    // vouches for them, so next() hands them out only when this returns true.
    return cipher_.start(counter_, final_chunk) &&
           EVP_DecryptUpdate(cipher_.get(), plain_.data(), &written, sealed.data(), static_cast<int>(text_size)) ==
               1 &&
           EVP_CIPHER_CTX_ctrl(cipher_.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag.size()), tag.data()) == 1 &&
           EVP_DecryptFinal_ex(cipher_.get(), plain_.data() + written, &final_written) == 1;
}

}  // namespace tw::archive
