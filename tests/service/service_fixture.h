#pragma once
// The shared state of the running client over a fresh data directory (real
// keyring, encrypted database), with every event recorded: the operations
// are called as the command layer and the remote API call them.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "state/app_state.h"
#include "service/scope.h"
#include "store/db/folders.h"
#include "store/db/query.h"
#include "store/open_store.h"
#include "sync/sync_fixture.h"
#include "sync/sync_manager.h"

namespace tw::test {

class ServiceTest : public SyncTest {
public:
    void TearDown() override {
        state_.reset();
        SyncTest::TearDown();
    }

    // Made on first use, so that a test can first pick the server options.
    state::AppState& state() {
        if (!state_) {
            sync::WorkerSettings settings;
            settings.connect = options;
            auto manager = sync::sync_manager_new(context, settings);
            state_ = std::make_shared<state::AppState>(
                data_dir(), manager, store::db::open_database(db_path(), store::db::commands_cache_kib), nullptr,
                [this](std::int64_t account_id) { dropped_from_remote_sessions.push_back(account_id); });
        }
        return *state_;
    }

    // A message stored with its file, search row and sender.
    std::int64_t add_stored(std::int64_t account_id, std::int64_t folder, const std::string& subject,
                            const std::string& from = "Ann <ann@example.org>", const std::string& body = "hello") {
        const std::string raw = "From: " + from + "\r\nTo: bob@example.org\r\nSubject: " + subject +
                                "\r\nMessage-ID: <" + subject + "." + std::to_string(++serial) +
                                "@example.org>\r\nDate: Mon, 7 Oct 2024 10:00:00 +0000\r\n\r\n" + body + "\r\n";
        return store_local(account_id, folder, raw);
    }

    std::int64_t add_local_folder(std::int64_t account_id, const std::string& name) {
        return store::db::create_local_folder(db(), account_id, name, std::nullopt).id;
    }

    sync::SyncStatusTable& statuses() { return *context.status; }

    std::vector<std::string> event_names() {
        std::lock_guard lock(events_mutex);
        std::vector<std::string> names;
        for (const auto& event : events) names.push_back(event.name);
        return names;
    }

    std::string mail_changed_payloads() {
        std::string text;
        for (const auto& payload : payloads("mail-changed")) text += payload.dump();
        return text;
    }

    std::int64_t folder_of(std::int64_t message_id) {
        return store::db::query_one(db(), "SELECT folder_id FROM messages WHERE id = ?1", {message_id},
                                    store::db::read_integer, store::db::Caching::once);
    }

    std::int64_t serial = 0;
    // The accounts the operations took out of remote sessions, in order.
    std::vector<std::int64_t> dropped_from_remote_sessions;
    std::shared_ptr<state::AppState> state_;
};

// Accounts A and B, each with an inbox holding one message and a folder kept
// on this computer: what one remote session may reach and what it may not.
class TwoAccountsTest : public ServiceTest {
public:
    void SetUp() override {
        ServiceTest::SetUp();
        a = add_account("a@example.org");
        b = add_account("b@example.org");
        inbox_a = add_folder(a, "INBOX", "inbox");
        inbox_b = add_folder(b, "INBOX", "inbox");
        local_a = add_local_folder(a, "Kept");
        local_b = add_local_folder(b, "Kept");
        msg_a = add_stored(a, inbox_a, "alpha", "Ann <ann@example.org>");
        msg_b = add_stored(b, inbox_b, "beta", "Bea <bea@example.org>");
    }

    std::int64_t a = 0, b = 0, inbox_a = 0, inbox_b = 0, local_a = 0, local_b = 0, msg_a = 0, msg_b = 0;
};

}  // namespace tw::test
