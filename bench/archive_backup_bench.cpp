// Speed of writing a backup: the backup writer (Argon2id at the product's
// costs, raw DEFLATE, AES-256-GCM chunks, buffered writes, fsync and
// rename) beside the same three primitives alone on the same record
// stream, in memory, with nothing else around them. Both run on one core.
//   <release build>/bench/archive_backup_bench [messages] [directory] [core]
// It prints MB/s of both (MB of message bytes) and their ratio.
#include <argon2.h>
#include <openssl/evp.h>
#include <sched.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "archive/backup_format.h"
#include "archive/backup_records.h"
#include "archive/backup_writer.h"
#include "base/json_dump.h"
#include "mail_corpus.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace tw::archive;

constexpr const char* password = "benchmark password";

struct Corpus {
    std::vector<std::string> messages;
    std::size_t bytes = 0;
};

Corpus make_corpus(int count) {
    Corpus corpus;
    const tw::bench::MailCorpus mail;
    for (int n = 0; n < count; ++n) {
        corpus.messages.push_back(tw::bench::MailCorpus::with_crlf(mail.message(n, count).text));
        corpus.bytes += corpus.messages.back().size();
    }
    return corpus;
}

nlohmann::json message_object(int i) { return backup_message_object({1, 1796638560 + i, true, false, false}); }

double time_backup(const Corpus& corpus, const fs::path& target) {
    const auto start = Clock::now();
    auto writer = create_backup_writer(target, password);
    write_backup_record(*writer, BackupRecordKind::header, backup_header_object({}, rfc3339_local(std::chrono::system_clock::now())));
    for (std::size_t i = 0; i < corpus.messages.size(); ++i)
        write_backup_record(*writer, BackupRecordKind::message, message_object(static_cast<int>(i)), corpus.messages[i]);
    write_backup_record(*writer, BackupRecordKind::end, backup_end_object(corpus.messages.size()));
    finish_backup_writer(*writer);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The primitives alone: one Argon2id, DEFLATE of the same record stream,
// GCM of every 1 MiB of its output, all into memory.
class Primitives {
public:
    Primitives() {
        deflateInit2(&zstream_, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        out_.resize(64 * 1024);
        sealed_.resize(backup_max_chunk_length);
    }
    ~Primitives() {
        deflateEnd(&zstream_);
        EVP_CIPHER_CTX_free(ctx_);
    }

    void derive() {
        const unsigned char salt[16] = {};
        argon2id_hash_raw(3, 65536, 1, password, std::char_traits<char>::length(password), salt, sizeof salt, key_,
                          sizeof key_);
        EVP_EncryptInit_ex(ctx_, EVP_aes_256_gcm(), nullptr, key_, nullptr);
    }

    void record(std::uint8_t kind, const nlohmann::json& value, const std::string& data) {
        const std::string text = tw::dump_json_compact(value);
        const auto u32 = [](std::size_t v) {
            return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                               static_cast<char>(v >> 24)};
        };
        compress(std::string(1, static_cast<char>(kind)) + u32(text.size()) + text + u32(data.size()), Z_NO_FLUSH);
        compress(data, Z_NO_FLUSH);
    }

    void finish() {
        compress({}, Z_FINISH);
        seal();
    }

    std::size_t sealed_bytes() const { return sealed_total_; }

private:
    void compress(std::string_view bytes, int flush) {
        zstream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        zstream_.avail_in = static_cast<uInt>(bytes.size());
        int result = Z_OK;
        do {
            zstream_.next_out = out_.data();
            zstream_.avail_out = static_cast<uInt>(out_.size());
            result = deflate(&zstream_, flush);
            append(std::string_view(reinterpret_cast<const char*>(out_.data()), out_.size() - zstream_.avail_out));
        } while (zstream_.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    }

    void append(std::string_view bytes) {
        while (!bytes.empty()) {
            if (plain_.size() == backup_chunk_data) seal();
            const std::size_t n = std::min(bytes.size(), backup_chunk_data - plain_.size());
            plain_.append(bytes.substr(0, n));
            bytes.remove_prefix(n);
        }
    }

    void seal() {
        unsigned char nonce[12] = {};
        nonce[7] = static_cast<unsigned char>(counter_++);
        int n = 0;
        EVP_EncryptInit_ex(ctx_, nullptr, nullptr, nullptr, nonce);
        EVP_EncryptUpdate(ctx_, nullptr, &n, nonce, sizeof nonce);
        EVP_EncryptUpdate(ctx_, sealed_.data(), &n, reinterpret_cast<const unsigned char*>(plain_.data()),
                          static_cast<int>(plain_.size()));
        EVP_EncryptFinal_ex(ctx_, sealed_.data() + n, &n);
        EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_GET_TAG, 16, sealed_.data() + plain_.size());
        sealed_total_ += plain_.size() + 16;
        plain_.clear();
    }

    z_stream zstream_{};
    EVP_CIPHER_CTX* ctx_ = EVP_CIPHER_CTX_new();
    unsigned char key_[32] = {};
    std::vector<unsigned char> out_;
    std::vector<unsigned char> sealed_;
    std::string plain_;
    std::uint32_t counter_ = 0;
    std::size_t sealed_total_ = 0;
};

double time_primitives(const Corpus& corpus) {
    const auto start = Clock::now();
    Primitives primitives;
    primitives.derive();
    primitives.record(1, backup_header_object({}, rfc3339_local(std::chrono::system_clock::now())), {});
    for (std::size_t i = 0; i < corpus.messages.size(); ++i)
        primitives.record(2, message_object(static_cast<int>(i)), corpus.messages[i]);
    primitives.record(9, backup_end_object(corpus.messages.size()), {});
    primitives.finish();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void pin_to_core(int core) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(static_cast<std::size_t>(core), &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) std::perror("sched_setaffinity");
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
    const fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
    pin_to_core(argc > 3 ? std::atoi(argv[3]) : sched_getcpu());
    const Corpus corpus = make_corpus(count);
    const fs::path target = dir / "archive-bench.tanglewick-backup";
    std::vector<double> backup, alone;
    for (int round = 0; round < 3; ++round) {  // alternating, so both see the same machine
        backup.push_back(time_backup(corpus, target));
        alone.push_back(time_primitives(corpus));
    }
    std::sort(backup.begin(), backup.end());
    std::sort(alone.begin(), alone.end());
    const double mb = static_cast<double>(corpus.bytes) / 1e6;
    std::printf("messages: %d, %.1f MB, backup file %.1f MB\n", count, mb,
                static_cast<double>(fs::file_size(target)) / 1e6);
    std::printf("backup writer:       %.3f s  %.1f MB/s (median of 3)\n", backup[1], mb / backup[1]);
    std::printf("primitives alone:    %.3f s  %.1f MB/s (median of 3)\n", alone[1], mb / alone[1]);
    std::printf("ratio writer/alone:  %.2f\n", backup[1] / alone[1]);
    fs::remove(target);
    return 0;
}
