/*
 * Holds parsed messages and their parsed forms in two vectors that run in step, and hands both to
 * the store in one transaction. A caller adds a new message and then calls processed(), calls
 * processed() alone for a skipped one, and ends with write() for the remainder.
 */
#include "archive/jobs/message_batch.h"

#include "store/db/transaction.h"

namespace tw::archive::jobs {

std::optional<std::string> message_id_of(const records::ParsedMessage& parsed) {
    if (!parsed.message_id || parsed.message_id->empty()) return std::nullopt;
    return parsed.message_id;
}

MessageBatch::MessageBatch(store::db::Connection& connection, std::filesystem::path data_dir, BatchLimits limits)
    : connection_(connection),
      data_dir_(std::move(data_dir)),
      limits_(limits),
      last_write_(std::chrono::steady_clock::now()) {}

void MessageBatch::add(store::db::NewMessage message, records::ParsedMessage parsed) {
    // Counted before the move below empties raw.
    held_bytes_ += message.raw.size();
    messages_.push_back(std::move(message));
    parsed_.push_back(std::move(parsed));
}

void MessageBatch::processed() {
    ++processed_;
    if (due()) write();
}

bool MessageBatch::due() const {
    // No timer runs: the age is looked at only when a message is processed.
    return processed_ >= limits_.messages || held_bytes_ >= limits_.bytes ||
           std::chrono::steady_clock::now() - last_write_ >= limits_.age;
}

void MessageBatch::write() {
    if (!messages_.empty()) {
        store::db::Transaction transaction(connection_);
        store::db::insert_messages(connection_, data_dir_, messages_, parsed_);
        transaction.commit();
    }
    // After duplicates alone no transaction was opened, yet the counters and the clock start again
    // here.
    messages_.clear();
    parsed_.clear();
    held_bytes_ = 0;
    processed_ = 0;
    last_write_ = std::chrono::steady_clock::now();
}

}  // namespace tw::archive::jobs
