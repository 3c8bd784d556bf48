#pragma once
// A data directory with an unlocked store, a context whose event sink
// records every event, and accounts on the test Dovecot servers whose
// passwords sit in the real keyring.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "content/message_fields.h"
#include "records/op.h"
#include "store/db/message_rows.h"
#include "store/db/ops_queue.h"
#include "store/db/query.h"
#include "store/db_test_support.h"
#include "store/secret_entries.h"
#include "sync/account_pass.h"
#include "sync/imap_proxy.h"
#include "sync/sync_context.h"
#include "sync/test_mailbox.h"

namespace tw::test {

struct RecordedEvent {
    std::string name;
    nlohmann::ordered_json payload;
};

class SyncTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        context.db_path = db_path();
        context.data_dir = data_dir();
        context.status = std::make_shared<sync::SyncStatusTable>();
        context.emit = [this](const std::string& name, const nlohmann::ordered_json& payload) {
            std::lock_guard lock(events_mutex);
            events.push_back({name, payload});
        };
    }

    // The account row for the mailbox, reached directly or through `proxy`.
    std::int64_t add_server_account(const TestMailbox& mailbox, const ImapProxy* proxy = nullptr) {
        const records::Account account = proxy ? mailbox.account_via_proxy(proxy->port()) : mailbox.account();
        store::db::execute(db(),
                           "INSERT INTO accounts(name, email, username, imap_host, imap_port, imap_security, "
                           "smtp_host, smtp_port, smtp_security, accept_invalid_certs) "
                           "VALUES(?1, ?1, ?2, ?3, ?4, ?5, 'localhost', 465, 'tls', ?6)",
                           {account.email, account.username, account.imap_host, account.imap_port,
                            account.imap_security, account.accept_invalid_certs});
        const std::int64_t id = db().last_insert_rowid();
        store::set_account_password(id, mailbox.password());
        options = mailbox.options();
        return id;
    }

    std::vector<std::string> pass(std::int64_t account_id, sync::SyncRequest request) {
        return sync::sync_account(context, db(), account_id, cached, request, options);
    }

    // Events of that name, in order.
    std::vector<nlohmann::ordered_json> payloads(const std::string& name) {
        std::lock_guard lock(events_mutex);
        std::vector<nlohmann::ordered_json> found;
        for (const auto& event : events)
            if (event.name == name) found.push_back(event.payload);
        return found;
    }

    std::vector<std::string> status_texts() {
        std::vector<std::string> texts;
        for (const auto& status : payloads("sync-status")) texts.push_back(status["text"].get<std::string>());
        return texts;
    }

    void clear_events() {
        std::lock_guard lock(events_mutex);
        events.clear();
    }

    std::int64_t folder_id(std::int64_t account_id, const std::string& path) {
        return store::db::query_one(db(), "SELECT id FROM folders WHERE account_id = ?1 AND path = ?2",
                                    {account_id, path}, store::db::read_integer, store::db::Caching::once);
    }

    // UIDs of the folder's stored messages (0 for rows without UID), ascending.
    std::vector<std::int64_t> stored_uids(std::int64_t account_id, const std::string& path) {
        return store::db::query_list(db(), "SELECT coalesce(uid, 0) FROM messages WHERE folder_id = ?1 ORDER BY 1",
                                     {folder_id(account_id, path)}, store::db::read_integer,
                                     store::db::Caching::once);
    }

    // Stores a message the way drafts, sent copies and moves do: here first,
    // without UID unless given.
    std::int64_t store_local(std::int64_t account_id, std::int64_t folder, const std::string& raw,
                             std::optional<std::uint32_t> uid = std::nullopt) {
        store::db::NewMessage message;
        message.uid = uid;
        message.raw = raw;
        message.account_id = account_id;
        message.folder_id = folder;
        message.seen = true;
        return store::db::insert_message(db(), data_dir(), message, content::parse_message_fields(raw, 1));
    }

    std::int64_t message_id_of(std::int64_t account_id, const std::string& path, std::uint32_t uid) {
        return store::db::query_one(db(), "SELECT id FROM messages WHERE folder_id = ?1 AND uid = ?2",
                                    {folder_id(account_id, path), uid}, store::db::read_integer,
                                    store::db::Caching::once);
    }

    void queue(std::int64_t account_id, const records::Op& op) { store::db::queue_op(db(), account_id, op); }

    std::int64_t queued() { return count("SELECT count(*) FROM ops"); }

    sync::SyncContext context;
    sync::CachedSession cached;
    imap::ConnectOptions options;
    std::mutex events_mutex;
    std::vector<RecordedEvent> events;
};

}  // namespace tw::test
