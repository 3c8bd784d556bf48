#pragma once
// The sealed file: everything the store keeps outside its database is written
// as "TGX1", a fresh 12-byte nonce, the AES-256-GCM ciphertext and the 16-byte
// tag. The associated data is not stored; the reader supplies it, which binds
// each file to its role (one message cannot be opened as another).
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/byte_sink.h"

namespace tw::store {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t gcm_key_size = 32;
// The raw 256-bit store key (and any other AES-256 key before it is used).
using RawKey = std::array<std::uint8_t, gcm_key_size>;
// The first bytes of every sealed file.
inline constexpr std::string_view sealed_file_magic = "TGX1";
// Magic, nonce and tag: a sealed file is this much longer than its content.
inline constexpr std::size_t sealed_overhead = 32;

// Associated data of staging files and the remote server's key file.
inline constexpr std::string_view file_associated_data = "tgx1:file";
// Associated data of the store key wrapped under the recovery key.
inline constexpr std::string_view keys_associated_data = "tgx1:keys";
// Associated data of one message file: "tgx1:<account>:<message>".
std::string message_associated_data(std::int64_t account_id, std::int64_t message_id);

// A 256-bit AES-GCM key. The bytes are wiped when the object goes.
class GcmKey {
public:
    explicit GcmKey(std::span<const std::uint8_t, gcm_key_size> raw);
    GcmKey(const GcmKey& other);
    GcmKey& operator=(const GcmKey& other);
    ~GcmKey();

    std::span<const std::uint8_t, gcm_key_size> bytes() const { return raw_; }

private:
    std::array<std::uint8_t, gcm_key_size> raw_{};
};

// Seals `plaintext` into one buffer of its length + 32 bytes. Cannot fail.
Bytes seal_file(const GcmKey& key, std::string_view associated_data,
                std::span<const std::uint8_t> plaintext);

// The largest piece `seal_in_pieces` hands over.
inline constexpr std::size_t sealed_piece_size = 256 * 1024;

// Seals like `seal_file` (the same bytes for the same nonce) but hands the
// result to `sink` in pieces of at most `sealed_piece_size` bytes, so that a
// large message is never held a second time while it is written. Whatever
// `sink` throws passes through.
void seal_in_pieces(const GcmKey& key, std::string_view associated_data,
                    std::span<const std::uint8_t> plaintext, const ByteSink& sink);

// Seals a content whose pieces arrive one after another (a body read from
// the network): the header, then each piece's ciphertext, then the tag; the
// bytes together are those `seal_file` makes for the same nonce.
class PieceSealer {
public:
    PieceSealer(const GcmKey& key, std::string_view associated_data);
    PieceSealer(PieceSealer&&) noexcept;
    PieceSealer& operator=(PieceSealer&&) noexcept;
    ~PieceSealer();

    // "TGX1" and the fresh nonce: the file's first bytes.
    std::span<const std::uint8_t> header() const { return header_; }
    // Encrypts `plain` into `out` (of the same size; it may be `plain`
    // itself). Cannot fail.
    void seal(std::span<const std::uint8_t> plain, std::span<std::uint8_t> out);
    // The 16-byte tag that ends the file; no piece may follow.
    std::array<std::uint8_t, 16> finish();

private:
    struct Context;
    std::unique_ptr<Context> context_;
    std::array<std::uint8_t, 16> header_{};
};

// Opens a sealed file inside the buffer it is given and returns that buffer
// shortened to the plaintext. Throws Error "not a Tanglewick encrypted file"
// (too short, wrong magic) or "This file is damaged or was not made by this
// Tanglewick" (wrong key, wrong associated data, any changed byte).
Bytes open_sealed_file(const GcmKey& key, std::string_view associated_data, Bytes sealed);

// Opens a sealed file where it lies, without moving its bytes: the part of
// `sealed` that holds the plaintext, which is whole and verified when this
// returns. Throws as `open_sealed_file`; on a failed check the buffer is
// wiped, so that no unverified plaintext stays in it.
std::span<std::uint8_t> open_sealed_in_place(const GcmKey& key, std::string_view associated_data,
                                             std::span<std::uint8_t> sealed);

}  // namespace tw::store
