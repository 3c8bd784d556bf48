#pragma once
// The sealed body of a backup: compressed bytes cut into chunks of 1 MiB,
// each AES-256-GCM under the backup key with the header as associated data
// and a nonce of prefix, counter and final flag, so that a chunk cannot be
// moved, dropped, repeated or taken from another file unnoticed.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "archive/backup_format.h"
#include "archive/backup_key.h"
#include "archive/private_file.h"
#include "base/openssl.h"

namespace tw::archive {

// AES-256-GCM under the backup key with the header as associated data, set
// up for one chunk at a time.
class ChunkCipher {
public:
    ChunkCipher(const BackupKey& key, const HeaderBytes& header, bool encrypt);

    // Sets the nonce of chunk `counter` and feeds the header; false when the
    // cipher refuses.
    bool start(std::uint32_t counter, bool final_chunk);
    EVP_CIPHER_CTX* get() const { return ctx_.get(); }

private:
    ossl::CipherCtx ctx_;
    HeaderBytes header_;
    std::array<std::uint8_t, backup_nonce_prefix_size> nonce_prefix_{};
};

// Writing side: collects compressed bytes and seals every full chunk as soon
// as more bytes follow it, the rest as the final chunk.
class ChunkSealer {
public:
    ChunkSealer(const BackupKey& key, const HeaderBytes& header, ByteSink& out);

    // Appends compressed bytes. Throws Error("encryption failed"),
    // Error("backup too large") or what the sink throws.
    void append(std::span<const std::uint8_t> bytes);
    // Seals what is left (1 byte to 1 MiB) as the final chunk.
    void finish();

    std::uint64_t chunks_sealed() const { return chunks_sealed_; }

private:
    void seal(bool final_chunk);

    ChunkCipher cipher_;
    ByteSink& out_;
    std::vector<std::uint8_t> plain_;
    std::vector<std::uint8_t> sealed_;
    std::uint32_t counter_ = 0;
    bool counter_exhausted_ = false;
    std::uint64_t chunks_sealed_ = 0;
};

// Reading side: opens the chunks one after another.
class ChunkOpener {
public:
    ChunkOpener(const BackupKey& key, const HeaderBytes& header, CountingFileReader& in);

    // The next chunk's plaintext (valid until the next call), or nothing
    // once the final chunk has been opened; bytes after it are never read.
    // Throws BackupError(damaged) for a short, oversized or forged chunk and
    // for a file that ends before its final chunk, FileError on read errors.
    std::optional<std::span<const std::uint8_t>> next();

    bool final_seen() const { return final_seen_; }

private:
    bool open_with_flag(std::span<const std::uint8_t> sealed, bool final_chunk);

    ChunkCipher cipher_;
    CountingFileReader& in_;
    std::vector<std::uint8_t> sealed_;
    std::vector<std::uint8_t> plain_;
    std::uint32_t counter_ = 0;
    bool final_seen_ = false;
};

}  // namespace tw::archive
