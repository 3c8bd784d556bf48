// Proves the test IMAP servers are wired as the IMAP tests expect: TLS that
// verifies against the test CA and the server's name, password and XOAUTH2
// sign-in, the two capability profiles, special-use folders, and server state
// set up through doveadm being visible to a client.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "base/base64.h"
#include "imap/test_line_client.h"
#include "support/peer_info.h"

namespace {

using tw::test::LineClient;
using tw::test::read_peer;

enum class Transport { imaps, starttls };

const char* transport_name(Transport t) { return t == Transport::imaps ? "imaps" : "starttls"; }

struct Reply {
    std::vector<std::string> untagged;
    std::string tagged;  // "OK …", "NO …" or "BAD …", without the tag
    bool ok() const { return tagged.rfind("OK", 0) == 0; }
    bool untagged_contains(const std::string& text) const {
        for (const auto& line : untagged)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
};

// One IMAP connection driven line by line: enough for the checks below.
class Dialogue {
public:
    Dialogue(const nlohmann::json& peer, Transport transport,
             const std::string& tls_name = "localhost")
        : client_(peer["ports"][transport == Transport::imaps ? "imaps" : "imap"].get<int>()) {
        const std::string ca = peer["ca_cert"].get<std::string>();
        if (transport == Transport::imaps) client_.start_tls(ca, tls_name);
        greeting_ = client_.read_line();
        if (transport == Transport::starttls) {
            const Reply reply = command("STARTTLS");
            if (!reply.ok()) throw std::runtime_error("STARTTLS refused: " + reply.tagged);
            client_.start_tls(ca, tls_name);
        }
    }

    const std::string& greeting() const { return greeting_; }

    // Sends a tagged command and collects everything up to its completion.
    // Continuation requests are answered with an empty line, which is how a
    // SASL client acknowledges a server's error challenge.
    Reply command(const std::string& text) {
        const std::string tag = "t" + std::to_string(++tag_number_);
        client_.write_line(tag + " " + text);
        Reply reply;
        for (;;) {
            std::string line = client_.read_line();
            if (line.rfind(tag + " ", 0) == 0) {
                reply.tagged = line.substr(tag.size() + 1);
                return reply;
            }
            if (line.rfind("+", 0) == 0) client_.write_line("");
            else reply.untagged.push_back(std::move(line));
        }
    }

private:
    LineClient client_;
    std::string greeting_;
    int tag_number_ = 0;
};

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string doveadm(const nlohmann::json& peer, const std::string& arguments) {
    std::string line;
    for (const auto& part : peer["doveadm"]) line += shell_quoted(part.get<std::string>()) + " ";
    return line + arguments;
}

std::string unique_name(const std::string& stem) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return stem + "-" + std::to_string(getpid()) + "-" + std::to_string(now);
}

// ---- TLS ----------------------------------------------------------------

struct TlsCase {
    Transport transport;
    std::string tls_name;
    bool use_test_ca;
    bool verifies;
};

TEST(DovecotTls, ServerIsVerifiedAgainstTestCaAndName) {
    const auto peer = read_peer("dovecot_full");
    const std::vector<TlsCase> cases = {
        {Transport::imaps, "localhost", true, true},
        {Transport::imaps, "127.0.0.1", true, true},
        {Transport::starttls, "localhost", true, true},
        {Transport::imaps, "mail.example.org", true, false},
        {Transport::starttls, "127.0.0.2", true, false},
        {Transport::imaps, "localhost", false, false},
        {Transport::starttls, "localhost", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(transport_name(c.transport)) + " as " + c.tls_name +
                     (c.use_test_ca ? " with the test CA" : " with the system CAs"));
        auto trusted = peer;
        if (!c.use_test_ca) trusted["ca_cert"] = "/etc/ssl/certs/ca-certificates.crt";
        if (c.verifies) {
            Dialogue dialogue(trusted, c.transport, c.tls_name);
            EXPECT_TRUE(dialogue.command("NOOP").ok());
        } else {
            EXPECT_THROW(Dialogue(trusted, c.transport, c.tls_name), std::runtime_error);
        }
    }
}

// ---- sign-in ------------------------------------------------------------

struct LoginCase {
    std::string peer;
    Transport transport;
    std::string user;
    std::string password;  // empty: the user's own
    bool accepted;
};

TEST(DovecotLogin, PasswordsAreCheckedOnBothProfilesAndTransports) {
    const std::vector<LoginCase> cases = {
        {"dovecot_full", Transport::imaps, "alice@example.test", "", true},
        {"dovecot_full", Transport::starttls, "bob@example.test", "", true},
        {"dovecot_full", Transport::imaps, "dave@example.test", "", true},
        {"dovecot_trimmed", Transport::imaps, "alice@example.test", "", true},
        {"dovecot_trimmed", Transport::starttls, "dave@example.test", "", true},
        {"dovecot_full", Transport::imaps, "alice@example.test", "wrong", false},
        {"dovecot_full", Transport::starttls, "alice@example.test", "bob-secret-2", false},
        {"dovecot_trimmed", Transport::imaps, "bob@example.test", "Bob-secret-2", false},
        {"dovecot_full", Transport::imaps, "nobody@example.test", "anything", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.peer + " " + transport_name(c.transport) + " " + c.user);
        const auto peer = read_peer(c.peer);
        const std::string password =
            c.password.empty() ? tw::test::peer_password(peer, c.user) : c.password;
        Dialogue dialogue(peer, c.transport);
        const Reply reply = dialogue.command("LOGIN " + quoted(c.user) + " " + quoted(password));
        EXPECT_EQ(reply.ok(), c.accepted) << reply.tagged;
        if (!c.accepted) {
            EXPECT_NE(reply.tagged.find("[AUTHENTICATIONFAILED]"), std::string::npos);
        }
    }
}

struct TokenCase {
    std::string peer;
    std::string user;
    std::string token;
    bool accepted;
};

TEST(DovecotLogin, Xoauth2AcceptsOnlyTheUsersOwnToken) {
    const std::vector<TokenCase> cases = {
        {"dovecot_full", "alice@example.test", "token-alice-valid", true},
        {"dovecot_trimmed", "bob@example.test", "token-bob-valid", true},
        {"dovecot_full", "alice@example.test", "token-unknown", false},
        {"dovecot_full", "alice@example.test", "token-bob-valid", false},
        {"dovecot_trimmed", "carol@example.test", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.peer + " " + c.user + " with \"" + c.token + "\"");
        const auto peer = read_peer(c.peer);
        Dialogue dialogue(peer, Transport::starttls);
        const std::string sasl = "user=" + c.user + "\x01" + "auth=Bearer " + c.token + "\x01\x01";
        const Reply reply = dialogue.command("AUTHENTICATE XOAUTH2 " + tw::base64_encode(sasl));
        EXPECT_EQ(reply.ok(), c.accepted) << reply.tagged;
        if (c.accepted) {
            EXPECT_TRUE(dialogue.command("SELECT INBOX").ok());
        }
    }
}

// ---- capabilities -------------------------------------------------------

struct CapabilityCase {
    std::string peer;
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

bool has_capability(const std::string& line, const std::string& name) {
    return (" " + line + " ").find(" " + name + " ") != std::string::npos;
}

void log_in(Dialogue& dialogue, const nlohmann::json& peer, const std::string& user) {
    const Reply reply = dialogue.command("LOGIN " + quoted(user) + " " +
                                         quoted(tw::test::peer_password(peer, user)));
    if (!reply.ok()) throw std::runtime_error("LOGIN failed: " + reply.tagged);
}

TEST(DovecotCapabilities, FullProfileOffersWhatTrimmedHides) {
    const std::vector<CapabilityCase> cases = {
        {"dovecot_full", {"IMAP4rev1", "IDLE", "MOVE", "UIDPLUS", "SPECIAL-USE", "CONDSTORE"}, {}},
        {"dovecot_trimmed", {"IMAP4rev1", "SPECIAL-USE", "CONDSTORE"}, {"IDLE", "MOVE", "UIDPLUS"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.peer);
        const auto peer = read_peer(c.peer);
        Dialogue dialogue(peer, Transport::imaps);
        log_in(dialogue, peer, "alice@example.test");
        const Reply reply = dialogue.command("CAPABILITY");
        ASSERT_TRUE(reply.ok()) << reply.tagged;
        ASSERT_EQ(reply.untagged.size(), 1u);
        const std::string& line = reply.untagged.front();
        for (const auto& name : c.present) EXPECT_TRUE(has_capability(line, name)) << name;
        for (const auto& name : c.absent) EXPECT_FALSE(has_capability(line, name)) << name;
    }
}

TEST(DovecotCapabilities, PlainPortOffersStarttlsAndXoauth2) {
    for (const char* name : {"dovecot_full", "dovecot_trimmed"}) {
        SCOPED_TRACE(name);
        const auto peer = read_peer(name);
        LineClient plain(peer["ports"]["imap"].get<int>());
        const std::string greeting = plain.read_line();
        EXPECT_TRUE(has_capability(greeting, "STARTTLS")) << greeting;
        EXPECT_TRUE(has_capability(greeting, "AUTH=XOAUTH2")) << greeting;
    }
}

// ---- folders and server state -------------------------------------------

TEST(DovecotFolders, SpecialUseFoldersAreListedWithTheirAttribute) {
    for (const char* name : {"dovecot_full", "dovecot_trimmed"}) {
        SCOPED_TRACE(name);
        const auto peer = read_peer(name);
        Dialogue dialogue(peer, Transport::imaps);
        log_in(dialogue, peer, "bob@example.test");
        const Reply reply = dialogue.command("LIST \"\" \"*\" RETURN (SPECIAL-USE)");
        ASSERT_TRUE(reply.ok()) << reply.tagged;
        for (const auto& [folder, flag] : peer["special_use"].items()) {
            const std::string expected = flag.get<std::string>();
            bool found = false;
            for (const auto& line : reply.untagged) {
                const bool names_folder = line.size() > folder.size() &&
                                          line.compare(line.size() - folder.size() - 1,
                                                       std::string::npos, " " + folder) == 0;
                if (names_folder && line.find(expected) != std::string::npos) found = true;
            }
            EXPECT_TRUE(found) << folder << " lacks " << expected;
        }
    }
}

TEST(DovecotState, MessageSavedWithDoveadmIsSeenByClient) {
    for (const char* name : {"dovecot_full", "dovecot_trimmed"}) {
        SCOPED_TRACE(name);
        const auto peer = read_peer(name);
        const std::string user = "carol@example.test";
        const std::string mailbox = unique_name("Smoke");
        const std::string subject = unique_name("Saved by doveadm");
        ASSERT_EQ(std::system(doveadm(peer, "mailbox create -u " + shell_quoted(user) + " " +
                                                 shell_quoted(mailbox))
                                  .c_str()),
                  0);
        FILE* save = popen(doveadm(peer, "save -u " + shell_quoted(user) + " -m " +
                                             shell_quoted(mailbox))
                               .c_str(),
                           "w");
        ASSERT_NE(save, nullptr);
        const std::string message = "From: a@example.test\r\nSubject: " + subject +
                                    "\r\n\r\nbody\r\n";
        fwrite(message.data(), 1, message.size(), save);
        ASSERT_EQ(pclose(save), 0);

        Dialogue dialogue(peer, Transport::imaps);
        log_in(dialogue, peer, user);
        const Reply status = dialogue.command("STATUS " + quoted(mailbox) + " (MESSAGES)");
        ASSERT_TRUE(status.ok()) << status.tagged;
        EXPECT_TRUE(status.untagged_contains("(MESSAGES 1)"));
        const Reply select = dialogue.command("SELECT " + quoted(mailbox));
        ASSERT_TRUE(select.ok()) << select.tagged;
        EXPECT_TRUE(select.untagged_contains("* 1 EXISTS"));
        const Reply fetch = dialogue.command("UID FETCH 1:* (BODY.PEEK[HEADER.FIELDS (SUBJECT)])");
        ASSERT_TRUE(fetch.ok()) << fetch.tagged;
        EXPECT_TRUE(fetch.untagged_contains("Subject: " + subject));
    }
}

}  // namespace
