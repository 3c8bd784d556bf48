#include "sync/test_mailbox.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "records/server_endpoints.h"
#include "support/peer_info.h"
#include "support/temp_dir.h"

namespace tw::test {
namespace {

std::string unique_user() {
    static std::atomic<int> counter{0};
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return "sync-" + std::to_string(getpid()) + "-" + std::to_string(now % 1000000007) + "-" +
           std::to_string(++counter) + "@example.test";
}

// The server reads its user list again when the file changes.
void add_user(const nlohmann::json& peer, const std::string& user, const std::string& password) {
    const auto file = std::filesystem::path(peer["config"].get<std::string>()).parent_path() / "users.passwd";
    const std::string line = user + ":{PLAIN}" + password + "\n";
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND);
    if (fd < 0) throw std::runtime_error("cannot open " + file.string());
    const auto written = ::write(fd, line.data(), line.size());
    ::close(fd);
    if (written != static_cast<ssize_t>(line.size())) throw std::runtime_error("cannot add a test user");
}

// The server notices a changed user list by its time stamp, which two
// tests adding users within one second would share: until the new user can
// sign in, the stamp is moved on by a second.
void wait_until_known(const TestMailbox& mailbox) {
    const auto file = std::filesystem::path(mailbox.peer()["config"].get<std::string>()).parent_path() / "users.passwd";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    for (;;) {
        try {
            auto session = imap::imap_connect(records::imap_endpoint(mailbox.account(), SecretText(mailbox.password())),
                                              mailbox.options());
            imap::logout(session);
            return;
        } catch (const std::exception& error) {
            if (std::chrono::steady_clock::now() > deadline) throw;
        }
        std::error_code ignored;
        const auto stamp = std::filesystem::last_write_time(file, ignored);
        std::filesystem::last_write_time(file, stamp + std::chrono::seconds(1), ignored);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

std::string run(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
    std::string output;
    char buffer[4096];
    while (const auto n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    const int status = ::pclose(pipe);
    if (status != 0) throw std::runtime_error("failed (" + std::to_string(status) + "): " + command + "\n" + output);
    return output;
}

std::vector<std::uint32_t> numbers_after_guid(const std::string& output) {
    std::vector<std::uint32_t> uids;
    std::istringstream lines(output);
    std::string guid;
    std::uint32_t uid = 0;
    while (lines >> guid >> uid) uids.push_back(uid);
    return uids;
}

}  // namespace

std::string shell_quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

std::string test_message(const std::string& message_id, const std::string& subject, std::size_t padding) {
    std::string body(padding, 'x');
    for (std::size_t at = 76; at < body.size(); at += 78) body.replace(at, 2, "\r\n");
    return "From: Sender <sender@example.test>\r\nTo: reader@example.test\r\nSubject: " + subject +
           "\r\nDate: Mon, 7 Dec 2026 10:00:00 +0000\r\nMessage-ID: " + message_id +
           "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nHello.\r\n" + body + "\r\n";
}

TestMailbox::TestMailbox(const std::string& profile)
    : peer_(read_peer(profile)), user_(unique_user()), password_("pw-" + user_) {
    add_user(peer_, user_, password_);
    wait_until_known(*this);
}

records::Account TestMailbox::account() const {
    records::Account account;
    account.name = user_;
    account.email = user_;
    account.auth_type = "password";
    account.username = user_;
    account.imap_host = peer_["tls_name"].get<std::string>();
    account.imap_port = peer_["ports"]["imaps"].get<std::uint16_t>();
    account.imap_security = "tls";
    account.smtp_host = "localhost";
    account.smtp_port = 465;
    account.smtp_security = "tls";
    return account;
}

records::Account TestMailbox::account_via_proxy(std::uint16_t port) const {
    records::Account proxied = account();
    proxied.imap_host = "127.0.0.1";
    proxied.imap_port = port;
    proxied.accept_invalid_certs = true;
    return proxied;
}

imap::ConnectOptions TestMailbox::options() const {
    imap::ConnectOptions options;
    options.extra_ca_file = peer_["ca_cert"].get<std::string>();
    options.timeouts.connect = std::chrono::seconds(10);
    options.timeouts.response = std::chrono::seconds(20);
    return options;
}

std::string TestMailbox::doveadm(const std::string& args, const std::string& input) const {
    std::string command;
    for (const auto& part : peer_["doveadm"]) command += shell_quoted(part.get<std::string>()) + " ";
    command += args;
    if (input.empty()) return run(command + " 2>&1");
    TempDir dir;
    const auto file = dir / "input";
    std::ofstream(file, std::ios::binary) << input;
    return run(command + " < " + shell_quoted(file.string()) + " 2>&1");
}

void TestMailbox::save(const std::string& mailbox, const std::string& raw) const {
    doveadm("save -u " + shell_quoted(user_) + " -m " + shell_quoted(mailbox), raw);
}

void TestMailbox::create(const std::string& mailbox) const {
    doveadm("mailbox create -u " + shell_quoted(user_) + " " + shell_quoted(mailbox));
}

void TestMailbox::remove(const std::string& mailbox) const {
    doveadm("mailbox delete -u " + shell_quoted(user_) + " " + shell_quoted(mailbox));
}

void TestMailbox::add_flag(const std::string& mailbox, std::uint32_t uid, const std::string& flag) const {
    doveadm("flags add -u " + shell_quoted(user_) + " " + shell_quoted(flag) + " mailbox " + shell_quoted(mailbox) +
            " uid " + std::to_string(uid));
}

void TestMailbox::expunge(const std::string& mailbox, std::uint32_t uid) const {
    doveadm("expunge -u " + shell_quoted(user_) + " mailbox " + shell_quoted(mailbox) + " uid " +
            std::to_string(uid));
}

std::vector<std::uint32_t> TestMailbox::uids(const std::string& mailbox) const {
    return numbers_after_guid(
        doveadm("search -u " + shell_quoted(user_) + " mailbox " + shell_quoted(mailbox) + " all"));
}

std::vector<std::string> TestMailbox::flags(const std::string& mailbox, std::uint32_t uid) const {
    const std::string output = doveadm("fetch -u " + shell_quoted(user_) + " flags mailbox " + shell_quoted(mailbox) +
                                       " uid " + std::to_string(uid));
    std::istringstream words(output);
    std::vector<std::string> flags;
    std::string word;
    while (words >> word)
        if (word != "flags:" && word != "\\Recent") flags.push_back(word);
    return flags;
}

std::vector<std::uint32_t> TestMailbox::uids_with_message_id(const std::string& mailbox,
                                                             const std::string& message_id) const {
    return numbers_after_guid(doveadm("search -u " + shell_quoted(user_) + " mailbox " + shell_quoted(mailbox) +
                                      " header message-id " + shell_quoted(message_id)));
}

}  // namespace tw::test
