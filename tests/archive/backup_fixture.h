#pragma once
// Helpers for the backup tests: cheap Argon2 costs, whole-file reads and
// writes, a reader loop that reports how far it got, and a writer of raw
// record streams for the faults our own writer refuses to make.
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "archive/backup_chunks.h"
#include "archive/backup_format.h"
#include "archive/backup_key.h"
#include "archive/backup_reader.h"
#include "archive/private_file.h"

namespace tw::archive::test {

// Small enough to keep every test quick; the format is the same.
inline constexpr Argon2Costs cheap_costs{64, 1, 1};
inline constexpr const char* test_password = "correct horse battery";

inline std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void put_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Incompressible bytes from a fixed seed.
inline std::string noise(std::size_t size, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::string out(size, '\0');
    for (auto& c : out) c = static_cast<char>(random() & 0xFF);
    return out;
}

// What reading a whole file gave: the records, or the error that stopped it
// and how many message records came before it.
struct ReadOutcome {
    std::vector<BackupRecord> records;
    std::optional<std::string> error;
    std::optional<BackupFault> fault;
    std::uint64_t messages_before_error = 0;
};

// Reads records up to and including the end record (kind 9).
inline ReadOutcome read_all(const std::filesystem::path& path, const std::string& password = test_password) {
    ReadOutcome outcome;
    BackupReaderPtr reader;
    try {
        reader = open_backup_reader(path, password);
        for (;;) {
            outcome.records.push_back(read_backup_record(*reader));
            if (outcome.records.back().kind == static_cast<std::uint8_t>(BackupRecordKind::end)) break;
        }
    } catch (const BackupError& error) {
        outcome.error = error.what();
        outcome.fault = error.fault();
    } catch (const Error& error) {
        outcome.error = error.what();
    }
    if (reader) outcome.messages_before_error = message_records_read(*reader);
    return outcome;
}

struct Chunk {
    std::size_t offset;  // of its length field
    std::size_t size;    // length field included
};

// Where the chunks of a backup file lie, by their length fields.
inline std::vector<Chunk> chunks_of(const std::string& file) {
    std::vector<Chunk> chunks;
    std::size_t at = backup_header_size;
    while (at + 4 <= file.size()) {
        const std::uint32_t length = read_u32_le(reinterpret_cast<const std::uint8_t*>(file.data()) + at);
        chunks.push_back({at, 4 + std::size_t{length}});
        at += 4 + length;
    }
    return chunks;
}

class StringSink : public ByteSink {
public:
    void write(std::span<const std::uint8_t> bytes) override { bytes_.append(bytes.begin(), bytes.end()); }
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

inline std::string raw_deflate(const std::string& plain) {
    z_stream stream{};
    deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, plain.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    stream.avail_in = static_cast<uInt>(plain.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// A whole backup file around `body`, the bytes sealed as they are given
// (the caller compresses them, or not, to make the fault it wants).
inline std::string sealed_file(const std::string& body, const Argon2Costs& costs = cheap_costs,
                               const std::string& password = test_password) {
    BackupHeader header;
    for (std::size_t i = 0; i < header.salt.size(); ++i) header.salt[i] = static_cast<std::uint8_t>(i * 7 + 1);
    for (std::size_t i = 0; i < header.nonce_prefix.size(); ++i) header.nonce_prefix[i] = static_cast<std::uint8_t>(i + 100);
    header.costs = costs;
    const BackupKey key = derive_backup_key(password, header.salt, costs);
    header.check = backup_password_check(key);
    const HeaderBytes bytes = encode_backup_header(header);
    StringSink sink;
    sink.write(bytes);
    ChunkSealer sealer(key, bytes, sink);
    sealer.append(std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
    sealer.finish();
    return sink.bytes();
}

// One record of the plain record stream, lengths as given.
inline std::string raw_record(std::uint8_t kind, const std::string& json, const std::string& data,
                              std::optional<std::uint32_t> json_length = {},
                              std::optional<std::uint32_t> data_length = {}) {
    const auto u32 = [](std::uint32_t v) {
        const auto bytes = u32_le_bytes(v);
        return std::string(bytes.begin(), bytes.end());
    };
    return std::string(1, static_cast<char>(kind)) + u32(json_length.value_or(static_cast<std::uint32_t>(json.size()))) +
           json + u32(data_length.value_or(static_cast<std::uint32_t>(data.size()))) + data;
}

}  // namespace tw::archive::test
