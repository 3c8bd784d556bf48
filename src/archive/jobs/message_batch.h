#pragma once
// Messages that a job adds to the store, written in batches: each message
// is parsed while no transaction is open, held, and a whole batch is then
// written in one short transaction. So the write lock that synchronisation
// and the commands wait for is held only while rows and files are written,
// never while a file is read or parsed, nor for a long run of duplicates.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "records/parsed_message.h"
#include "store/db/connection.h"
#include "store/db/message_rows.h"

namespace tw::archive::jobs {

// When a batch is written: after this many processed messages (added or
// skipped as already there), once the held messages reach this many bytes,
// or once this long has passed since the last write.
struct BatchLimits {
    std::uint64_t messages = 200;
    std::size_t bytes = std::size_t{32} << 20;
    std::chrono::milliseconds age{2000};
};

// The Message-ID that tells a message already there: none when the parser
// found none or an empty one.
std::optional<std::string> message_id_of(const records::ParsedMessage& parsed);

class MessageBatch {
public:
    MessageBatch(store::db::Connection& connection, std::filesystem::path data_dir, BatchLimits limits = {});

    // Holds a message to write with the batch.
    void add(store::db::NewMessage message, records::ParsedMessage parsed);
    // Counts one processed message and writes the batch when a limit is
    // reached. Throws as write().
    void processed();
    // Writes the held messages in one transaction. Throws Error (the
    // store's text); nothing of the batch is then kept.
    void write();

    std::size_t held() const { return messages_.size(); }

private:
    bool due() const;

    store::db::Connection& connection_;
    std::filesystem::path data_dir_;
    BatchLimits limits_;
    std::vector<store::db::NewMessage> messages_;
    std::vector<records::ParsedMessage> parsed_;
    std::size_t held_bytes_ = 0;
    std::uint64_t processed_ = 0;
    std::chrono::steady_clock::time_point last_write_;
};

}  // namespace tw::archive::jobs
