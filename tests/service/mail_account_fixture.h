#pragma once
// An account as the account editor fills it in, reaching a fresh user on the
// test Dovecot server and the SMTP sink (plain, on loopback) with the same
// sign-in, so that saving it tries both real servers. Workers that a test
// started are stopped, and their threads awaited, before the store goes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "content/sink_records.h"
#include "records/account.h"
#include "service/service_fixture.h"
#include "support/peer_info.h"
#include "sync/thread_watch.h"

namespace tw::test {

// Lets `user` sign in to the running SMTP sink with `password`.
inline void add_sink_user(const nlohmann::json& sink, const std::string& user, const std::string& password) {
    const std::string line = nlohmann::json{{"user", user}, {"password", password}}.dump() + "\n";
    const int fd = ::open(sink.at("users_file").get<std::string>().c_str(), O_WRONLY | O_APPEND);
    if (fd < 0) throw std::runtime_error("cannot open the sink's users file");
    const auto written = ::write(fd, line.data(), line.size());
    ::close(fd);
    if (written != static_cast<ssize_t>(line.size())) throw std::runtime_error("cannot add a sink user");
}

// A port on loopback where nothing listens.
inline std::uint16_t closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no free port");
    ::close(fd);
    return ntohs(address.sin_port);
}

// An account on `server` that sends through the sink, as the account editor
// fills it in.
inline records::AccountInput mail_account_input(const TestMailbox& server, const nlohmann::json& sink) {
    records::AccountInput account;
    account.name = "Work";
    account.email = server.user();
    account.display_name = "Tess Tester";
    account.color = "#3366cc";
    account.username = server.user();
    account.imap_host = server.peer()["tls_name"].get<std::string>();
    account.imap_port = server.peer()["ports"]["imaps"].get<std::uint16_t>();
    account.imap_security = "tls";
    account.smtp_host = "localhost";
    account.smtp_port = sink["ports"]["plain"].get<std::uint16_t>();
    account.smtp_security = "none";
    account.password = server.password();
    return account;
}

class MailAccountTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        server.emplace("dovecot_full");
        sink = read_peer("smtp");
        add_sink_user(sink, server->user(), server->password());
        options = server->options();
    }

    void TearDown() override {
        if (state_) stop_workers();
        ServiceTest::TearDown();
    }

    records::AccountInput input() const { return mail_account_input(*server, sink); }

    // Each watcher notices its stop when its IDLE ends: new mail ends it.
    void stop_workers() {
        const auto accounts = state_->sync->worker_accounts();
        for (const std::int64_t account : accounts) state_->sync->stop_sync_worker(account);
        if (!accounts.empty()) server->save("INBOX", test_message("<wake@example.test>", "wake"));
        state_->sync->await_stopped_workers();
    }

    std::vector<std::int64_t> workers() { return state().sync->worker_accounts(); }

    std::optional<std::string> saved_password(std::int64_t account_id) {
        try {
            return std::string(store::get_account_password(account_id).view());
        } catch (const Error&) {
            return std::nullopt;
        }
    }

    // What the sink received whose bytes hold `marker`.
    std::vector<nlohmann::json> delivered(const std::string& marker) { return sink_records_with(sink, marker); }

    std::optional<TestMailbox> server;
    nlohmann::json sink;
};

}  // namespace tw::test
