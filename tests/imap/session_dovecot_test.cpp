// The client against the test Dovecot on both capability profiles: both
// transports, certificate checks, password and XOAUTH2 sign-in, every
// command the synchronisation sends, folder commands with non-ASCII and
// quote-bearing names, and IDLE woken by another connection's APPEND.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "imap/command.h"
#include "imap/connect.h"
#include "imap/errors.h"
#include "imap/mailbox_name.h"
#include "records/account.h"
#include "records/server_endpoints.h"
#include "support/peer_info.h"

namespace {

using namespace std::chrono_literals;
using tw::imap::ImapCaps;
using tw::imap::ImapError;
using tw::imap::ImapSession;
using tw::records::Account;

Account account_on(const nlohmann::json& peer, const std::string& security, const std::string& user) {
    Account account;
    account.imap_host = peer["tls_name"].get<std::string>();
    account.imap_port = peer["ports"][security == "starttls" ? "imap" : "imaps"].get<std::uint16_t>();
    account.imap_security = security;
    account.auth_type = "password";
    account.username = user;
    return account;
}

// A session for the account's IMAP server, as the synchronisation opens one.
ImapSession connect_as(const Account& account, const std::string& secret, const tw::imap::ConnectOptions& options) {
    return tw::imap::imap_connect(tw::records::imap_endpoint(account, tw::SecretText(secret)), options);
}

tw::imap::ConnectOptions trusting(const nlohmann::json& peer) {
    tw::imap::ConnectOptions options;
    options.extra_ca_file = peer["ca_cert"].get<std::string>();
    options.timeouts.connect = 10s;
    options.timeouts.response = 20s;
    return options;
}

ImapSession open_as(const nlohmann::json& peer, const std::string& user, const std::string& security = "tls") {
    return connect_as(account_on(peer, security, user), tw::test::peer_password(peer, user),
                                  trusting(peer));
}

std::string outcome_of(const Account& account, const std::string& secret, const tw::imap::ConnectOptions& options) {
    try {
        ImapSession session = connect_as(account, secret, options);
        tw::imap::logout(session);
        return "connected";
    } catch (const tw::Error& error) {
        return error.message();
    }
}

std::string unique_name(const std::string& stem) {
    static std::atomic<int> counter{0};
    return stem + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

std::string message_text(const std::string& message_id, const std::string& body) {
    return "From: a@example.test\r\nTo: b@example.test\r\nSubject: test\r\nMessage-ID: " + message_id +
           "\r\n\r\n" + body + "\r\n";
}

// \Recent depends on which session saw the message first.
std::vector<std::string> without_recent(const std::optional<std::vector<std::string>>& flags) {
    std::vector<std::string> kept;
    for (const auto& flag : flags.value_or(std::vector<std::string>{}))
        if (flag != "\\Recent") kept.push_back(flag);
    return kept;
}

bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

const std::vector<std::string> profiles = {"dovecot_full", "dovecot_trimmed"};

// ---- connecting ---------------------------------------------------------

TEST(DovecotConnect, SignsInOverBothTransportsWithEachProfilesCapabilities) {
    for (const auto& profile : profiles) {
        const auto peer = tw::test::read_peer(profile);
        // Both announce SPECIAL-USE; the trimmed one lacks IDLE, MOVE and UIDPLUS.
        const ImapCaps expected =
            profile == "dovecot_full" ? ImapCaps{true, true, true, true} : ImapCaps{false, false, false, true};
        for (const std::string security : {"tls", "starttls"}) {
            SCOPED_TRACE(profile + " over " + security);
            ImapSession session = open_as(peer, "carol@example.test", security);
            EXPECT_EQ(session.state(), tw::imap::SessionState::authenticated);
            EXPECT_EQ(tw::imap::imap_capabilities(session), expected);
            tw::imap::logout(session);
        }
    }
}

TEST(DovecotConnect, UntrustedCertificateIsRefusedUnlessInvalidOnesAreAccepted) {
    const auto peer = tw::test::read_peer("dovecot_full");
    const std::string user = "carol@example.test";
    for (const std::string security : {"tls", "starttls"}) {
        for (const bool accept_invalid : {false, true}) {
            SCOPED_TRACE(security + (accept_invalid ? ", invalid accepted" : ", checked"));
            Account account = account_on(peer, security, user);
            account.accept_invalid_certs = accept_invalid;
            auto options = trusting(peer);
            options.extra_ca_file.clear();  // the system's roots do not know the test CA
            const std::string outcome = outcome_of(account, tw::test::peer_password(peer, user), options);
            if (accept_invalid) {
                EXPECT_EQ(outcome, "connected");
            } else {
                const std::string prefix = "could not reach localhost:" + std::to_string(account.imap_port) +
                                           " (TLS handshake failed (certificate refused: ";
                EXPECT_TRUE(starts_with(outcome, prefix)) << outcome;
            }
        }
    }
}

TEST(DovecotConnect, SignInOutcomes) {
    struct Case {
        std::string profile;
        std::string auth_type;
        std::string user;
        std::string secret;  // empty: the user's own password
        std::string outcome;
    };
    const std::vector<Case> cases = {
        {"dovecot_full", "password", "dave@example.test", "", "connected"},  // quotes and a backslash
        {"dovecot_trimmed", "password", "dave@example.test", "", "connected"},
        {"dovecot_full", "password", "carol@example.test", "wrong", "sign-in failed: Authentication failed."},
        {"dovecot_trimmed", "password", "nobody@example.test", "x", "sign-in failed: Authentication failed."},
        {"dovecot_full", "oauth2", "alice@example.test", "token-alice-valid", "connected"},
        {"dovecot_trimmed", "oauth2", "bob@example.test", "token-bob-valid", "connected"},
        {"dovecot_full", "oauth2", "alice@example.test", "token-bob-valid", "sign-in failed: "},
        {"dovecot_full", "oauth2", "alice@example.test", "token-unknown", "sign-in failed: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile + " " + c.auth_type + " " + c.user + " " + c.secret);
        const auto peer = tw::test::read_peer(c.profile);
        Account account = account_on(peer, "tls", c.user);
        account.auth_type = c.auth_type;
        const std::string secret = c.secret.empty() ? tw::test::peer_password(peer, c.user) : c.secret;
        const std::string outcome = outcome_of(account, secret, trusting(peer));
        EXPECT_TRUE(starts_with(outcome, c.outcome)) << outcome;
    }
}

// ---- the synchronisation's commands --------------------------------------

TEST(DovecotSession, SyncCommandsOnBothProfiles) {
    for (const auto& profile : profiles) {
        SCOPED_TRACE(profile);
        const auto peer = tw::test::read_peer(profile);
        ImapSession session = open_as(peer, "carol@example.test");
        const ImapCaps caps = tw::imap::imap_capabilities(session);
        const std::string folder = unique_name("sync");
        const std::string dest = unique_name("dest");
        session.create(folder);
        session.create(dest);

        std::vector<std::string> messages;
        for (int i = 0; i < 3; ++i) {
            messages.push_back(message_text("<m" + std::to_string(i) + "@" + folder + ">", "body " + std::to_string(i)));
            session.append(folder, i == 0 ? std::vector<std::string>{"\\Seen", "$Work"} : std::vector<std::string>{},
                           messages.back());
        }
        const auto selected = session.select(folder);
        EXPECT_EQ(selected.exists, 3u);
        EXPECT_TRUE(selected.uidvalidity.has_value());

        const auto summary = session.uid_fetch("1:*", "(UID FLAGS RFC822.SIZE)");
        ASSERT_EQ(summary.size(), 3u);
        std::vector<std::uint32_t> uids;
        for (std::size_t i = 0; i < summary.size(); ++i) {
            ASSERT_TRUE(summary[i].uid.has_value());
            uids.push_back(*summary[i].uid);
            EXPECT_EQ(summary[i].size, messages[i].size());
        }
        EXPECT_EQ(without_recent(summary[0].flags), (std::vector<std::string>{"\\Seen", "$Work"}));

        const auto bodies = session.uid_fetch(tw::imap::uid_set(uids), "(UID FLAGS INTERNALDATE BODY.PEEK[])");
        ASSERT_EQ(bodies.size(), 3u);
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            EXPECT_EQ(bodies[i].body, messages[i]);
            ASSERT_TRUE(bodies[i].internal_date.has_value());
            EXPECT_LT(std::abs(*bodies[i].internal_date - std::time(nullptr)), 300);
        }
        const auto headers = session.uid_fetch(std::to_string(uids[1]), "(UID BODY.PEEK[HEADER])");
        ASSERT_EQ(headers.size(), 1u);
        EXPECT_EQ(headers[0].header, messages[1].substr(0, messages[1].find("\r\n\r\n") + 4));

        session.uid_store(tw::imap::uid_set({uids[1], uids[2]}), "+FLAGS.SILENT (\\Flagged)");
        session.uid_store(tw::imap::uid_set({uids[0]}), "-FLAGS.SILENT (\\Seen)");
        const auto flagged = session.uid_fetch("1:*", "(UID FLAGS)");
        ASSERT_EQ(flagged.size(), 3u);
        EXPECT_EQ(without_recent(flagged[0].flags), std::vector<std::string>{"$Work"});
        EXPECT_EQ(without_recent(flagged[2].flags), std::vector<std::string>{"\\Flagged"});

        EXPECT_EQ(session.uid_search("HEADER Message-ID \"<m1@" + folder + ">\""), std::vector<std::uint32_t>{uids[1]});
        EXPECT_TRUE(session.uid_search("HEADER Message-ID \"<none@x>\"").empty());

        // A move the way the queued changes replay it, by the server's capabilities.
        const std::string set = tw::imap::uid_set({uids[0]});
        if (caps.move) {
            session.uid_move(set, dest);
        } else {
            session.uid_copy(set, dest);
            session.uid_store(set, "+FLAGS.SILENT (\\Deleted)");
            session.expunge();
        }
        // A deletion likewise.
        session.uid_store(tw::imap::uid_set({uids[1]}), "+FLAGS.SILENT (\\Deleted)");
        if (caps.uidplus) session.uid_expunge(tw::imap::uid_set({uids[1]}));
        else session.expunge();
        const auto left = session.uid_fetch("1:*", "(UID)");
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].uid, uids[2]);
        EXPECT_EQ(session.select(dest).exists, 1u);
        session.select("INBOX");

        try {
            session.select(unique_name("missing"));
            ADD_FAILURE() << "SELECT of a missing mailbox succeeded";
        } catch (const ImapError& error) {
            EXPECT_TRUE(error.refused_by_server());
            EXPECT_NE(std::string(error.message()).find("Mailbox doesn't exist"), std::string::npos)
                << error.message();
        }
        EXPECT_EQ(session.state(), tw::imap::SessionState::authenticated);
        session.delete_mailbox(folder);
        session.delete_mailbox(dest);
        tw::imap::logout(session);
    }
}

TEST(DovecotSession, ListShowsTheSpecialUseFolders) {
    const auto peer = tw::test::read_peer("dovecot_full");
    ImapSession session = open_as(peer, "carol@example.test");
    bool saw_inbox = false, saw_sent = false;
    for (const auto& entry : session.list_all()) {
        if (entry.name == "INBOX") saw_inbox = true;
        if (entry.name == "Sent") {
            saw_sent = true;
            EXPECT_EQ(entry.delimiter, "/");
            EXPECT_NE(std::find(entry.attributes.begin(), entry.attributes.end(), "\\Sent"), entry.attributes.end());
        }
    }
    EXPECT_TRUE(saw_inbox);
    EXPECT_TRUE(saw_sent);
    tw::imap::logout(session);
}

TEST(DovecotSession, FolderCommandsWithNonAsciiAndQuotedNames) {
    const std::vector<std::string> names = {"Entwürfe", "say \"hi\"", "back\\slash", "été & 日本", "😀 mail"};
    for (const auto& profile : profiles) {
        const auto peer = tw::test::read_peer(profile);
        ImapSession session = open_as(peer, "carol@example.test");
        for (const auto& plain : names) {
            SCOPED_TRACE(profile + ": " + plain);
            const std::string stem = unique_name("f");
            const std::string path = tw::imap::encode_mailbox_name(stem + " " + plain);
            const std::string renamed = tw::imap::encode_mailbox_name(stem + " renamed " + plain);
            session.create(path);
            session.subscribe(path);
            try {
                session.create(path);
                ADD_FAILURE() << "a second CREATE succeeded";
            } catch (const ImapError& error) {
                EXPECT_TRUE(error.refused_by_server());
                EXPECT_TRUE(starts_with(error.message(), "Mailbox already exists")) << error.message();
            }
            session.rename(path, renamed);
            std::vector<std::string> shown;
            for (const auto& entry : session.list_all())
                if (entry.name.rfind(stem, 0) == 0) shown.push_back(tw::imap::mailbox_display_name(entry.name));
            EXPECT_EQ(shown, std::vector<std::string>{stem + " renamed " + plain});
            session.append(renamed, {}, message_text("<x@y>", "z"));
            EXPECT_EQ(session.select(renamed).exists, 1u);
            // Dovecot hangs up on a session whose selected mailbox is deleted.
            session.select("INBOX");
            session.delete_mailbox(renamed);
            EXPECT_THROW(session.select(renamed), ImapError);
        }
        tw::imap::logout(session);
    }
}

// ---- IDLE ---------------------------------------------------------------

TEST(DovecotIdle, WakesOnAnAppendFromAnotherConnection) {
    for (const auto& profile : {std::string("dovecot_full")}) {
        const auto peer = tw::test::read_peer(profile);
        const std::string user = "dave@example.test";
        ImapSession watcher = open_as(peer, user);
        watcher.select("INBOX");
        std::string append_error;
        std::thread other([&] {
            try {
                std::this_thread::sleep_for(500ms);
                ImapSession writer = open_as(peer, user);
                writer.append("INBOX", {}, message_text("<idle@test>", "wake up"));
                tw::imap::logout(writer);
            } catch (const std::exception& error) {
                append_error = error.what();
            }
        });
        const auto started = std::chrono::steady_clock::now();
        const bool spoke = watcher.idle(30s);
        const auto took = std::chrono::steady_clock::now() - started;
        other.join();
        EXPECT_EQ(append_error, "");
        EXPECT_TRUE(spoke);
        EXPECT_LT(took, 20s);
        EXPECT_EQ(watcher.state(), tw::imap::SessionState::selected);
        tw::imap::logout(watcher);
    }
}

}  // namespace
