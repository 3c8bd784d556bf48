#pragma once
// A fresh user on one of the test Dovecot servers, with doveadm to set up
// and check the server's side of a test the way another client would.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "imap/connect.h"
#include "records/account.h"

namespace tw::test {

class TestMailbox {
public:
    // Adds a user of its own to the running server of the profile
    // ("dovecot_full" or "dovecot_trimmed"), so that no other test sees
    // its mail. Throws std::runtime_error when the server is not running.
    explicit TestMailbox(const std::string& profile);

    const nlohmann::json& peer() const { return peer_; }
    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }

    // An account reaching the server over implicit TLS, or through a local
    // proxy on `port` whose certificate is not checked.
    records::Account account() const;
    records::Account account_via_proxy(std::uint16_t port) const;
    // The test CA and short deadlines.
    imap::ConnectOptions options() const;

    // Runs "doveadm -c CONF <args>" (args already shell-quoted) with `input`
    // on its standard input; answers standard output. Throws on failure.
    std::string doveadm(const std::string& args, const std::string& input = "") const;

    void save(const std::string& mailbox, const std::string& raw) const;
    void create(const std::string& mailbox) const;
    void remove(const std::string& mailbox) const;
    void add_flag(const std::string& mailbox, std::uint32_t uid, const std::string& flag) const;
    void expunge(const std::string& mailbox, std::uint32_t uid) const;
    // Ascending UIDs of the mailbox's messages.
    std::vector<std::uint32_t> uids(const std::string& mailbox) const;
    // The message's flags without \Recent.
    std::vector<std::string> flags(const std::string& mailbox, std::uint32_t uid) const;
    // UIDs of the messages whose Message-ID header holds the text.
    std::vector<std::uint32_t> uids_with_message_id(const std::string& mailbox, const std::string& message_id) const;

private:
    nlohmann::json peer_;
    std::string user_;
    std::string password_;
};

// Single quotes for the shell.
std::string shell_quoted(const std::string& text);

// A small message; `padding` bytes of body text make it larger.
std::string test_message(const std::string& message_id, const std::string& subject, std::size_t padding = 0);

}  // namespace tw::test
