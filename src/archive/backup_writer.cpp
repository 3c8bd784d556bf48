/*
 * Writes a backup file: records are framed, compressed into one continuous DEFLATE stream and
 * passed to a ChunkSealer that was given the file writer. Constructing a BackupWriter creates the
 * temporary file, derives the key and writes the header; write_record then appends, and finish
 * ends the stream and gives the file its final name. Record order is the caller's to keep, as
 * records are written in the order they arrive. Once finish has begun or compression of a record
 * has failed, `spent_` makes later calls throw. The free functions at the end only forward to the
 * class.
 */
#include "archive/backup_writer.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <vector>

#include <openssl/rand.h>
#include <zlib.h>

#include "archive/backup_chunks.h"
#include "archive/backup_key.h"
#include "archive/private_file.h"
#include "base/json_dump.h"

namespace tw::archive {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t deflate_out_size = 64 * 1024;

// RAND_bytes reports success with 1; any other result throws, so the zeros of a failed draw never
// become a salt or nonce prefix.
template <std::size_t N>
std::array<std::uint8_t, N> random_array() {
    std::array<std::uint8_t, N> out{};
    if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) throw Error("random numbers");
    return out;
}

// The temporary file's name, removed with its owner unless kept.
class TemporaryName {
public:
    explicit TemporaryName(fs::path path) : path_(std::move(path)) {
        ::unlink(path_.c_str());  // a file left by an interrupted backup
    }
    // A copy would remove the file while the other owner still uses it.
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;
    ~TemporaryName() {
        if (!kept_) ::unlink(path_.c_str());
    }
    const fs::path& path() const { return path_; }
    void keep() { kept_ = true; }

private:
    fs::path path_;
    bool kept_ = false;
};

}  // namespace

class BackupWriter {
public:
    // If the body throws, the destructor does not run but the members already built are destroyed,
    // so `temporary_` still removes the file.
    BackupWriter(const fs::path& target, std::string_view password, const Argon2Costs& costs)
        : target_(target), temporary_(backup_temporary_path(target)), file_(create_private_file(temporary_.path())) {
        BackupHeader header;
        header.salt = random_array<backup_salt_size>();
        header.nonce_prefix = random_array<backup_nonce_prefix_size>();
        header.costs = costs;
        const BackupKey key = derive_backup_key(password, header.salt, costs);
        header.check = backup_password_check(key);
        // The sealer gets the same bytes that go into the file, so the header must be filled in
        // completely, costs and check included, before it is encoded.
        const HeaderBytes bytes = encode_backup_header(header);
        file_.write(bytes);
        sealer_.emplace(key, bytes, file_);
        // Window bits of -15 ask zlib for raw DEFLATE with a 32 KiB window and no zlib header or
        // checksum; 6 is the compression level.
        if (deflateInit2(&zstream_, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw Error("compression failed");
        deflating_ = true;
        out_.resize(deflate_out_size);
    }

    BackupWriter(const BackupWriter&) = delete;
    BackupWriter& operator=(const BackupWriter&) = delete;

    ~BackupWriter() {
        if (deflating_) deflateEnd(&zstream_);
    }

    void write_record(BackupRecordKind kind, const nlohmann::json& value, std::span<const std::uint8_t> data) {
        require_open();
        const std::string text = dump_json_compact(value);
        // Both limits are tested before the first byte is compressed, so a refused record leaves
        // the stream intact and the writer usable. They also keep the sizes within the 32-bit
        // length fields.
        if (text.size() > backup_max_json_length) throw Error("A backup record over 64 MiB cannot be written");
        if (data.size() > backup_max_data_length) throw Error("A message over 512 MiB cannot be put in a backup");
        const std::uint8_t kind_byte = static_cast<std::uint8_t>(kind);
        // A record is the kind byte, the text length, the text, the data length and the data. With
        // 20 bytes of JSON and no data that is 1 + 4 + 20 + 4 = 29 bytes before compression.
        compress(std::span(&kind_byte, 1));
        compress(u32_le_bytes(static_cast<std::uint32_t>(text.size())));
        compress(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        compress(u32_le_bytes(static_cast<std::uint32_t>(data.size())));
        compress(data);
    }

    void finish() {
        require_open();
        spent_ = true;  // whatever happens next, no further record may follow
        // The order matters: the compressor's last bytes must reach the sealer before its final
        // chunk, and the file is synced before the rename, so the target's name never stands for a
        // partial file.
        run_deflate({}, Z_FINISH);
        sealer_->finish();
        file_.sync_and_close();
        rename_durably(temporary_.path(), target_);
        // The temporary name no longer belongs to this writer after the rename, so the destructor
        // must not unlink it.
        temporary_.keep();
    }

private:
    void require_open() const {
        if (spent_) throw Error("The backup file is already closed");
    }

    void compress(std::span<const std::uint8_t> bytes) {
        try {
            run_deflate(bytes, Z_NO_FLUSH);
        } catch (...) {
            spent_ = true;  // a partly written record cannot be continued
            throw;
        }
    }

    // Feeds `bytes` to the compressor and seals what comes out; Z_FINISH
    // drains the compressor to the end of its stream.
    void run_deflate(std::span<const std::uint8_t> bytes, int flush) {
        // Empty input without Z_FINISH skips the loop, as for a record without data; with Z_FINISH
        // it is entered once with no input.
        while (!bytes.empty() || flush == Z_FINISH) {
            // zlib counts input in a uInt, so a longer span is fed in slices.
            const std::size_t take = std::min<std::size_t>(bytes.size(), UINT_MAX);
            zstream_.next_in = const_cast<Bytef*>(bytes.data());
            zstream_.avail_in = static_cast<uInt>(take);
            int result = Z_OK;
            // A full output buffer may mean more is waiting, so deflate runs until it leaves room,
            // which also means the slice is used up. A last call with nothing to do may return
            // Z_BUF_ERROR, which is harmless here.
            do {
                zstream_.next_out = out_.data();
                zstream_.avail_out = static_cast<uInt>(out_.size());
                result = deflate(&zstream_, flush);
                if (result == Z_STREAM_ERROR) throw Error("compression failed");
                sealer_->append(std::span(out_.data(), out_.size() - zstream_.avail_out));
            } while (zstream_.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
            bytes = bytes.subspan(take);
            if (flush == Z_FINISH) return;
        }
    }

    // Member order matters: `temporary_` clears an old file before `file_` creates the new one,
    // and `file_` is destroyed before the name is removed.
    fs::path target_;
    TemporaryName temporary_;
    BufferedFileWriter file_;
    std::optional<ChunkSealer> sealer_;
    z_stream zstream_{};
    bool deflating_ = false;
    std::vector<std::uint8_t> out_;
    bool spent_ = false;
};

// Defined here because the header only declares BackupWriter, and delete needs the complete type
// to run its destructor.
void BackupWriterDeleter::operator()(BackupWriter* writer) const noexcept { delete writer; }

fs::path backup_temporary_path(const fs::path& target) {
    fs::path temporary = target;
    temporary.replace_extension("tanglewick-backup.tmp");
    return temporary;
}

BackupWriterPtr create_backup_writer(const fs::path& target, std::string_view password, const Argon2Costs& costs) {
    return BackupWriterPtr(new BackupWriter(target, password, costs));
}

void write_backup_record(BackupWriter& writer, BackupRecordKind kind, const nlohmann::json& value,
                         std::span<const std::uint8_t> data) {
    writer.write_record(kind, value, data);
}

void write_backup_record(BackupWriter& writer, BackupRecordKind kind, const nlohmann::json& value,
                         std::string_view data) {
    writer.write_record(kind, value, std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

void finish_backup_writer(BackupWriter& writer) { writer.finish(); }

}  // namespace tw::archive
