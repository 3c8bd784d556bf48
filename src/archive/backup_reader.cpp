/*
 * Decrypts and decompresses a backup on demand and cuts the result into records. Control runs from
 * the consumer inwards: a record asks for bytes, read_exact() inflates them, and next_chunk()
 * fetches another opened chunk when the input runs dry. Records and chunks need not line up, so a
 * record may span several chunks and a chunk may hold many records. The constructor must finish
 * its header, cost and password checks before the chunk opener exists. After the first failed
 * record the reader answers only with damage.
 */
#include "archive/backup_reader.h"

#include <algorithm>
#include <climits>
#include <optional>

#include <openssl/crypto.h>
#include <zlib.h>

#include "archive/backup_chunks.h"
#include "archive/backup_key.h"
#include "archive/private_file.h"
#include "base/json_text.h"

namespace tw::archive {
namespace fs = std::filesystem;

namespace {

// Records are read in steps of this size, so that a length announced by a
// record costs memory only as its bytes actually arrive.
constexpr std::size_t read_step = 1u << 20;

// A file that is too short and one that fails while reading both end as not_a_backup.
HeaderBytes read_header_bytes(CountingFileReader& file) {
    HeaderBytes bytes{};
    try {
        if (file.read_full(bytes) == bytes.size()) return bytes;
    } catch (const FileError&) {
    }
    throw BackupError(BackupFault::not_a_backup);
}

// Parses record JSON; nesting beyond the usual depth counts as damage rather
// than risking the stack of whoever walks the value later.
nlohmann::json parse_record_json(std::string_view text) {
    // The parser calls this at each event, so input nested too deeply stops it on the way down
    // rather than after the whole value is built.
    const auto limit_depth = [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
        if (depth > static_cast<int>(kJsonMaxDepth)) throw BackupError(BackupFault::damaged);
        return true;
    };
    try {
        // Empty text is not valid JSON, so a record with a JSON length of 0 is damage too.
        return nlohmann::json::parse(text.begin(), text.end(), limit_depth);
    } catch (const nlohmann::json::exception&) {
        throw BackupError(BackupFault::damaged);
    }
}

}  // namespace

class BackupReader {
public:
    BackupReader(const fs::path& path, std::string_view password)
        : file_(open_for_reading(path)), header_(read_header_bytes(file_)) {
        const BackupHeader header = decode_backup_header(header_);
        check_argon2_costs(header.costs);
        key_ = derive_backup_key(password, header.salt, header.costs);
        // CRYPTO_memcmp takes the same time wherever the bytes differ, so timing does not tell how
        // much of the check matched.
        if (CRYPTO_memcmp(backup_password_check(key_).data(), header.check.data(), backup_check_size) != 0)
            throw BackupError(BackupFault::wrong_password);
        // Built only now because the opener's cipher takes the key in its constructor, and the key
        // is known only after derivation.
        chunks_.emplace(key_, header_, file_);
        // Negative window bits select raw DEFLATE without a zlib header or checksum; 15 allows the
        // full 32 KiB window.
        if (inflateInit2(&zstream_, -15) != Z_OK) throw Error("decompression failed");
        inflating_ = true;
    }

    // A copy would share zlib's internal state and end it twice, and its chunk opener would still
    // refer to the other object's file.
    BackupReader(const BackupReader&) = delete;
    BackupReader& operator=(const BackupReader&) = delete;

    ~BackupReader() {
        if (inflating_) inflateEnd(&zstream_);
    }

    BackupRecord read_record() {
        if (failed_) throw BackupError(BackupFault::damaged);
        try {
            BackupRecord record = read_record_fields();
            ++records_read_;
            if (record.kind == static_cast<std::uint8_t>(BackupRecordKind::message)) ++message_records_read_;
            return record;
        } catch (...) {
            // After any exception the stream may stand in the middle of a record, where the next
            // byte would be mistaken for a kind. Even a read error therefore makes later calls
            // report damage.
            failed_ = true;
            throw;
        }
    }

    std::uint64_t bytes_read() const { return file_.bytes_read(); }
    std::uint64_t records_read() const { return records_read_; }
    std::uint64_t message_records_read() const { return message_records_read_; }

private:
    BackupRecord read_record_fields() {
        // A record is a kind byte, a JSON length, the JSON, a data length and the data; one with
        // the JSON {} and no data takes 1 + 4 + 2 + 4 = 11 bytes.
        BackupRecord record;
        read_exact(std::span(&record.kind, 1));
        const std::uint32_t json_length = read_u32();
        if (json_length > backup_max_json_length) throw BackupError(BackupFault::damaged);
        const std::string text = read_bytes(json_length);
        record.value = parse_record_json(text);
        const std::uint32_t data_length = read_u32();
        if (data_length > backup_max_data_length) throw BackupError(BackupFault::damaged);
        record.data = read_bytes(data_length);
        return record;
    }

    std::uint32_t read_u32() {
        std::array<std::uint8_t, 4> bytes{};
        read_exact(bytes);
        return read_u32_le(bytes.data());
    }

    std::string read_bytes(std::size_t length) {
        std::string out;
        while (out.size() < length) {
            const std::size_t done = out.size();
            // For a length of 2.5 MiB the string grows to 1, 2 and then 2.5 MiB, each step being
            // filled before the next is allocated.
            out.resize(done + std::min(read_step, length - done));
            read_exact(std::span(reinterpret_cast<std::uint8_t*>(out.data()) + done, out.size() - done));
        }
        return out;
    }

    // Fills `out` from the decompressed stream; an early end is damage. A new
    // chunk is opened only when the decompressor can make no progress
    // without one: having taken all input, it may still owe output.
    void read_exact(std::span<std::uint8_t> out) {
        std::size_t got = 0;
        while (got < out.size()) {
            // Reached only while bytes are still owed; a stream that ends exactly as `out` fills
            // is no fault until more is asked for.
            if (stream_ended_) throw BackupError(BackupFault::damaged);
            const std::size_t want = std::min<std::size_t>(out.size() - got, UINT_MAX);
            zstream_.next_out = out.data() + got;
            zstream_.avail_out = static_cast<uInt>(want);
            const int result = inflate(&zstream_, Z_NO_FLUSH);
            // Counted before the result is looked at, because inflate can deliver bytes in the
            // same call that reports the end of the stream.
            got += want - zstream_.avail_out;
            if (result == Z_STREAM_END) {
                stream_ended_ = true;
            } else if (result == Z_BUF_ERROR && zstream_.avail_in == 0) {
                // The first read comes through here as well, as the stream starts without input.
                // Z_BUF_ERROR with input left over falls to the damage branch instead.
                if (!next_chunk()) throw BackupError(BackupFault::damaged);
            } else if (result != Z_OK) {
                throw BackupError(BackupFault::damaged);
            }
        }
    }

    bool next_chunk() {
        const auto plain = chunks_->next();
        if (!plain) return false;
        // The cast only suits zlib's non-const pointer; inflate does not write to its input. The
        // opener reuses this buffer on its next call, which is why a new chunk may be fetched only
        // once avail_in is 0.
        zstream_.next_in = const_cast<Bytef*>(plain->data());
        zstream_.avail_in = static_cast<uInt>(plain->size());
        return true;
    }

    // The order of these members matters: file_ must exist before header_ is read from it, and it
    // must outlive chunks_, which keeps a reference to it.
    CountingFileReader file_;
    HeaderBytes header_;
    BackupKey key_;
    std::optional<ChunkOpener> chunks_;
    // Zeroed because inflateInit2 reads the allocator fields, where null selects zlib's own, and
    // the input fields.
    z_stream zstream_{};
    bool inflating_ = false;
    bool stream_ended_ = false;
    bool failed_ = false;
    std::uint64_t records_read_ = 0;
    std::uint64_t message_records_read_ = 0;
};

// Defined where BackupReader is complete, so that holders of the pointer need only its forward
// declaration.
void BackupReaderDeleter::operator()(BackupReader* reader) const noexcept { delete reader; }

BackupReaderPtr open_backup_reader(const fs::path& path, std::string_view password) {
    // If the constructor throws, the new expression frees the memory itself and the members
    // already built are destroyed, which closes over every failed check.
    return BackupReaderPtr(new BackupReader(path, password));
}

BackupRecord read_backup_record(BackupReader& reader) { return reader.read_record(); }

// Counts bytes taken from the file, not decompressed ones, so progress is to be measured against
// the file's size.
std::uint64_t bytes_read(const BackupReader& reader) { return reader.bytes_read(); }
std::uint64_t records_read(const BackupReader& reader) { return reader.records_read(); }
std::uint64_t message_records_read(const BackupReader& reader) { return reader.message_records_read(); }

}  // namespace tw::archive
