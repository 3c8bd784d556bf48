// Dialogues with a scripted peer for what a real server will not do: exact
// command bytes, lower-case capabilities, BAD to CAPABILITY, missing
// response fields, refused and outdated TLS, injected STARTTLS data, and a
// peer that goes silent, which must end in an error within the deadline.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/base64.h"
#include "imap/connect.h"
#include "imap/errors.h"
#include "imap/script_server.h"
#include "records/account.h"
#include "records/server_endpoints.h"

namespace {

using namespace std::chrono_literals;
using tw::imap::ImapError;
using tw::imap::ImapFailure;
using tw::imap::ImapSession;
using tw::records::Account;
using tw::test::expect;
using tw::test::ScriptOptions;
using tw::test::ScriptServer;
using tw::test::send;
using tw::test::silence;
using tw::test::Step;

// Sent by scripts that run over TLS from the first byte; the STARTTLS scripts open with a plain "*
// OK plain" instead. It lists capabilities already, yet the capability test still expects the
// client to send a CAPABILITY command of its own.
const std::string greeting = "* OK [CAPABILITY IMAP4rev1] ready\r\n";

// The host name matters twice: it is the name the server's certificate is checked against, and it
// is repeated in the "could not reach localhost:port" texts. The port comes from the running
// server, so the script server must exist before the account is built.
Account account_for(const ScriptServer& server, const std::string& security = "tls",
                    const std::string& auth_type = "password") {
    Account account;
    account.imap_host = "localhost";
    account.imap_port = server.port();
    account.imap_security = security;
    account.auth_type = auth_type;
    account.username = "dave";
    return account;
}

// A session for the account's IMAP server, as the synchronisation opens one.
ImapSession connect_as(const Account& account, const std::string& secret, const tw::imap::ConnectOptions& options) {
    return tw::imap::imap_connect(tw::records::imap_endpoint(account, tw::SecretText(secret)), options);
}

// Trusts the script server's own CA, without which a checked handshake would be refused. One value
// limits both connecting and waiting for a reply, so a test of silence fails within about that
// time whichever phase the peer goes quiet in.
tw::imap::ConnectOptions options_for(const ScriptServer& server, std::chrono::milliseconds timeout = 3s) {
    tw::imap::ConnectOptions options;
    options.extra_ca_file = server.ca_file();
    options.timeouts.connect = timeout;
    options.timeouts.response = timeout;
    return options;
}

// Puts the greeting and a successful LOGIN in front of the given steps. That login uses up tag a1,
// so the steps passed in must start at a2. User and password must match account_for and the "pw"
// the tests pass, because the command bytes are compared exactly.
std::vector<Step> signed_in(std::vector<Step> then) {
    std::vector<Step> steps = {send(greeting), expect("a1 LOGIN \"dave\" \"pw\"\r\n"), send("a1 OK in\r\n")};
    steps.insert(steps.end(), then.begin(), then.end());
    return steps;
}

// Turns a connection attempt into one comparable string. The session lives only inside the try
// block, so it is already destroyed when "connected" is returned, and the scripts used with this
// helper have no LOGOUT step. An exception of a type other than tw::Error is not caught and fails
// the test.
std::string connect_error(const Account& account, const std::string& secret,
                          const tw::imap::ConnectOptions& options) {
    try {
        ImapSession session = connect_as(account, secret, options);
    } catch (const tw::Error& error) {
        return error.message();
    }
    return "connected";
}

// Giving rfind the start position 0 lets it match at the very beginning or not at all, so this is
// a prefix test that does not search the rest of the text.
bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// ---- connecting and signing in ----------------------------------------------

TEST(ScriptedConnect, SecurityWordChoosesStarttlsOnlyWhenExact) {
    struct Case {
        std::string security;
        bool starttls;
    };
    // Only the exact lower-case word begins in plain text. Every other value here, even "none" and
    // the empty one, must mean TLS from the first byte, so a misspelt or missing setting never
    // leads to an unencrypted login.
    const std::vector<Case> cases = {
        {"starttls", true}, {"STARTTLS", false}, {"StartTLS", false},
        {"tls", false},     {"ssl", false},      {"none", false}, {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("security \"" + c.security + "\"");
        std::vector<Step> steps;
        // STARTTLS takes tag a1, so the login moves to a2 and the logout to a3. The order also
        // shows that the password is sent after the handshake and not before it.
        if (c.starttls)
            steps = {send("* OK plain\r\n"), expect("a1 STARTTLS\r\n"), send("a1 OK begin\r\n"),
                     tw::test::start_tls(), expect("a2 LOGIN \"dave\" \"pw\"\r\n"),
                     send("a2 OK in\r\n"), expect("a3 LOGOUT\r\n"), send("* BYE\r\na3 OK\r\n")};
        else
            steps = signed_in({expect("a2 LOGOUT\r\n"), send("* BYE\r\na2 OK\r\n")});
        ScriptOptions options;
        // The server follows the expected mode, not the account's word. With "STARTTLS" it waits
        // for a TLS handshake at once, so a client that wrongly waited for a plain greeting would
        // not connect.
        options.implicit_tls = !c.starttls;
        ScriptServer server(steps, options);
        {
            // The inner block ends the session before finish() is asked for the result, so the
            // client's side is closed by the time the peer's view of the dialogue is compared.
            ImapSession session = connect_as(account_for(server, c.security), "pw", options_for(server));
            tw::imap::logout(session);
        }
        EXPECT_EQ(server.finish(), "");
    }
}

TEST(ScriptedConnect, LoginQuotesUserAndSecret) {
    ScriptOptions tls;
    tls.implicit_tls = true;
    // Inside an IMAP quoted string a double quote and a backslash each get a backslash in front,
    // while spaces stay as they are. The user d"q goes out as "d\"q", and the single backslash in
    // the secret arrives as two.
    ScriptServer server({send(greeting), expect("a1 LOGIN \"d\\\"q\" \"pa ss \\\"w\\\" \\\\ x\"\r\n"),
                         send("a1 OK in\r\n")},
                        tls);
    Account account = account_for(server);
    account.username = "d\"q";
    { ImapSession session = connect_as(account, "pa ss \"w\" \\ x", options_for(server)); }
    EXPECT_EQ(server.finish(), "");
}

TEST(ScriptedConnect, Xoauth2AnswersEveryContinuationWithTheSameLine) {
    // The literal is split after \x01 on purpose: a hex escape takes in all hex digits that
    // follow, so an "a" from "auth" placed directly behind it would become part of the escape.
    const std::string line = tw::base64_encode("user=dave\x01" "auth=Bearer tok-1\x01\x01");
    // Pins the encoded line to fixed text, so the scripts below do not merely compare the encoder
    // with itself. ASSERT stops the test here, since each later case depends on this line.
    ASSERT_EQ(line, "dXNlcj1kYXZlAWF1dGg9QmVhcmVyIHRvay0xAQE=");
    ScriptOptions tls;
    tls.implicit_tls = true;
    struct Case {
        std::string name;
        std::vector<Step> exchange;
        std::string outcome;  // "connected" or the error text
    };
    // A continuation counts with or without a space after the plus. After an error challenge the
    // client must answer once more, with the same line, before the server sends its tagged NO. The
    // reported text then leaves out the bracketed response code. In the last case the tag zz is
    // not a1, so even its OK must not count as a sign-in.
    const std::vector<Case> cases = {
        {"bare continuation, accepted",
         {send("+\r\n"), expect(line + "\r\n"), send("* CAPABILITY IMAP4rev1\r\na1 OK done\r\n")},
         "connected"},
        {"error challenge, then refusal",
         {send("+ \r\n"), expect(line + "\r\n"), send("+ eyJzdGF0dXMiOiI0MDEifQ==\r\n"), expect(line + "\r\n"),
          send("a1 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n")},
         "sign-in failed: Authentication failed."},
        {"untagged lines are skipped",
         {send("* OK still working\r\n+ \r\n"), expect(line + "\r\n"), send("a1 OK done\r\n")},
         "connected"},
        {"another tag ends the exchange", {send("+ \r\n"), expect(line + "\r\n"), send("zz OK\r\n")},
         "sign-in failed: unexpected server response (completion of an unknown command)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Step> steps = {send(greeting), expect("a1 AUTHENTICATE XOAUTH2\r\n")};
        steps.insert(steps.end(), c.exchange.begin(), c.exchange.end());
        ScriptServer server(steps, tls);
        EXPECT_EQ(connect_error(account_for(server, "tls", "oauth2"), "tok-1", options_for(server)), c.outcome);
        EXPECT_EQ(server.finish(), "");
    }
}

TEST(ScriptedConnect, OnlyTheExactOauthWordSignsInWithXoauth2) {
    ScriptOptions tls;
    tls.implicit_tls = true;
    // Near misses such as "OAuth2" fall back to the password. The script from signed_in accepts
    // nothing but LOGIN, so an AUTHENTICATE command would not get as far as "connected".
    for (const std::string auth_type : {"OAuth2", "password", ""}) {
        SCOPED_TRACE(auth_type);
        ScriptServer server(signed_in({}), tls);
        EXPECT_EQ(connect_error(account_for(server, "tls", auth_type), "pw", options_for(server)), "connected");
        EXPECT_EQ(server.finish(), "");
    }
}

TEST(ScriptedConnect, FailuresBeforeSignInAreReachErrors) {
    struct Case {
        std::string name;
        std::vector<Step> steps;
        bool implicit_tls;
        std::string security;
        std::string reason;  // the text in the parentheses begins with this
    };
    // In the silent handshake case the account asks for TLS while the server is set to plain, so
    // the client's handshake message is never answered. In the injected case an extra line arrives
    // together with the OK to STARTTLS. It came unencrypted, so the client must give up instead of
    // carrying it over into the encrypted session.
    const std::vector<Case> cases = {
        {"greeting is BYE", {send("* BYE too busy\r\n")}, true, "tls",
         "the server refused the connection: too busy"},
        {"greeting is garbage", {send("HELLO\r\n")}, true, "tls", "unreadable server response"},
        {"silent greeting", {silence()}, true, "tls", "the server did not answer in time"},
        {"silent TLS handshake", {silence()}, false, "tls", "the server did not answer in time"},
        {"STARTTLS refused", {send("* OK plain\r\n"), expect("a1 STARTTLS\r\n"), send("a1 NO not here\r\n")},
         false, "starttls", "not here"},
        {"bytes injected before the handshake",
         {send("* OK plain\r\n"), expect("a1 STARTTLS\r\n"), send("a1 OK begin\r\n* OK injected\r\n")}, false,
         "starttls", "unexpected server response (data before the TLS handshake)"},
        {"closed during the greeting", {tw::test::hang_up()}, true, "tls", "the server closed the connection"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptOptions options;
        options.implicit_tls = c.implicit_tls;
        ScriptServer server(c.steps, options);
        const auto started = std::chrono::steady_clock::now();
        const std::string error = connect_error(account_for(server, c.security), "pw", options_for(server, 700ms));
        // The short deadline given, not the 30-second default, ended the
        // silent cases; the margin keeps a loaded machine from failing it.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
        // The prefix ends with the opening parenthesis, so the reason has to follow it directly.
        // Comparing only the beginning leaves room for further detail after the reason, and the
        // full text is printed when the check fails.
        const std::string prefix = "could not reach localhost:" + std::to_string(server.port()) + " (";
        EXPECT_TRUE(starts_with(error, prefix + c.reason)) << error;
    }
}

TEST(ScriptedConnect, CertificatesAreCheckedUnlessInvalidOnesAreAccepted) {
    struct Case {
        std::string name;
        std::string cert_name;
        bool trust_ca;
        bool tls_1_1_only;
        bool accept_invalid;
        std::string reason;  // empty: connects
    };
    // The client dials localhost, so a certificate for mail.other.test has the wrong name. The row
    // that accepts invalid certificates combines the wrong name with an unknown issuer and still
    // connects. The last row sets the limit of that permission: it relaxes the certificate check
    // but not the minimum TLS version.
    const std::vector<Case> cases = {
        {"trusted, right name", "localhost", true, false, false, ""},
        {"trusted, other host's name", "mail.other.test", true, false, false, "TLS handshake failed (certificate refused"},
        {"untrusted issuer", "localhost", false, false, false, "TLS handshake failed (certificate refused"},
        {"other host accepted when allowed", "mail.other.test", false, false, true, ""},
        {"TLS 1.1 server", "localhost", true, true, false, "TLS handshake failed"},
        {"TLS 1.1 server even when invalid certificates are accepted", "localhost", true, true, true,
         "TLS handshake failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptOptions options;
        options.implicit_tls = true;
        options.cert_name = c.cert_name;
        options.tls_1_1_only = c.tls_1_1_only;
        // A case that must fail gets an empty script, because the handshake ends before a single
        // IMAP line is exchanged. A case that must connect needs the greeting and the login.
        ScriptServer server(c.reason.empty() ? signed_in({}) : std::vector<Step>{}, options);
        Account account = account_for(server);
        account.accept_invalid_certs = c.accept_invalid;
        auto connect_options = options_for(server);
        // Without the extra CA file the test certificate's issuer is unknown to the client, which
        // gives the untrusted case.
        if (!c.trust_ca) connect_options.extra_ca_file.clear();
        const std::string outcome = connect_error(account, "pw", connect_options);
        if (c.reason.empty()) {
            EXPECT_EQ(outcome, "connected");
        } else {
            const std::string prefix = "could not reach localhost:" + std::to_string(server.port()) + " (";
            EXPECT_TRUE(starts_with(outcome, prefix + c.reason)) << outcome;
        }
        EXPECT_EQ(server.finish(), "");
    }
}

TEST(ScriptedConnect, NothingListeningIsAReachError) {
    int port = 0;
    {
        // The probe exists only to find a port number that was free a moment ago. Once this block
        // ends nothing listens there, so the later connection is refused.
        ScriptServer probe({}, {});
        port = probe.port();
        tw::imap::ConnectOptions options;
        options.timeouts.connect = 300ms;
        // Let the probe see a client and end, so its port is free again.
        Account account = account_for(probe);
        (void)connect_error(account, "pw", options);
    }
    Account account;
    // A numeric address needs no name lookup and stands for exactly one target, which keeps the
    // expected error text fixed. The text repeats the host as the account gives it, not as
    // "localhost".
    account.imap_host = "127.0.0.1";
    account.imap_port = static_cast<std::uint16_t>(port);
    const std::string error = connect_error(account, "pw", {});
    EXPECT_EQ(error, "could not reach 127.0.0.1:" + std::to_string(port) +
                         " (cannot connect: Connection refused)");
}

// ---- commands -----------------------------------------------------------

class ScriptedSession : public ::testing::Test {
protected:
    // The one-second limit is what the tests of silent peers rely on: they allow three seconds in
    // total, so the limit has to end the wait. The server must have been built with tls(), because
    // the account asks for TLS by default.
    ImapSession open(ScriptServer& server) {
        return connect_as(account_for(server), "pw", options_for(server, 1s));
    }
    static ScriptOptions tls() {
        ScriptOptions options;
        options.implicit_tls = true;
        return options;
    }
};

TEST_F(ScriptedSession, CapabilitiesAreMatchedExactlyAndFailuresGiveNone) {
    struct Case {
        std::string name;
        std::string reply;
        tw::imap::ImapCaps expected;
    };
    // The three flags stand for IDLE, MOVE and UIDPLUS in that order, as the first two rows show.
    // Names are compared with their case, so "idle" does not count while MOVE on the same line
    // does. A listing followed by NO is thrown away, even though IDLE had already been read.
    const std::vector<Case> cases = {
        {"upper case", "* CAPABILITY IMAP4rev1 IDLE MOVE UIDPLUS\r\na2 OK\r\n", {true, true, true}},
        {"lower case idle", "* CAPABILITY IMAP4rev1 idle MOVE\r\na2 OK\r\n", {false, true, false}},
        {"BAD", "a2 BAD unknown command\r\n", {false, false, false}},
        {"NO after listing", "* CAPABILITY IDLE\r\na2 NO later\r\n", {false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptServer server(signed_in({expect("a2 CAPABILITY\r\n"), send(c.reply), expect("a3 LIST \"\" *\r\n"),
                                       send("a3 OK\r\n")}),
                            tls());
        {
            ImapSession session = open(server);
            EXPECT_EQ(tw::imap::imap_capabilities(session), c.expected);
            // The session stays usable after a refused CAPABILITY.
            EXPECT_TRUE(session.list_all().empty());
        }
        EXPECT_EQ(server.finish(), "");
    }
}

// Some servers send a folder's role only when the LIST asks for it; one that
// does not know the RETURN form is asked again the plain way.
TEST_F(ScriptedSession, FolderListAsksForRolesWhereTheServerOffersThem) {
    struct Case {
        const char* what;
        bool special_use;
        std::vector<tw::test::Step> steps;
        std::vector<std::string> sent_attributes;
    };
    const std::string roles = "* LIST (\\HasNoChildren \\Sent) \"/\" Sent\r\n";
    // When the longer form is answered with BAD, list_all itself sends the plain LIST under the
    // next tag, a3, and the caller sees only the second result. Attributes are kept as sent, with
    // their backslash and in the server's order.
    const std::vector<Case> cases = {
        {"not offered", false, {expect("a2 LIST \"\" *\r\n"), send("* LIST () \"/\" Sent\r\na2 OK\r\n")}, {}},
        {"offered",
         true,
         {expect("a2 LIST \"\" * RETURN (SPECIAL-USE)\r\n"), send(roles + "a2 OK\r\n")},
         {"\\HasNoChildren", "\\Sent"}},
        {"offered but refused",
         true,
         {expect("a2 LIST \"\" * RETURN (SPECIAL-USE)\r\n"), send("a2 BAD unknown option\r\n"),
          expect("a3 LIST \"\" *\r\n"), send(roles + "a3 OK\r\n")},
         {"\\HasNoChildren", "\\Sent"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptServer server(signed_in(c.steps), tls());
        {
            ImapSession session = open(server);
            // The caller passes in whether the server offers the extension; list_all sends no
            // CAPABILITY of its own, as the script would not accept one here. Called without an
            // argument, as in other tests, it uses the plain form.
            const auto folders = session.list_all(c.special_use);
            ASSERT_EQ(folders.size(), 1u);
            EXPECT_EQ(folders[0].name, "Sent");
            EXPECT_EQ(folders[0].attributes, c.sent_attributes);
        }
        EXPECT_EQ(server.finish(), "");
    }
}

TEST_F(ScriptedSession, SyncCommandsGoOutAsWrittenAndReadWhatIsPresent) {
    // These are 20 bytes, so APPEND announces {20}. The message's own final line break belongs to
    // that count; the script therefore expects one more CRLF after it, which ends the command
    // line.
    const std::string message = "Subject: x\r\n\r\nbody\r\n";
    // Every command takes the next tag, so the calls below must stay in the order of this script,
    // and adding one in the middle shifts all later tags. The third folder name is sent as a
    // literal: {8} announces the eight bytes of say "hi", which need no escaping.
    ScriptServer server(
        signed_in({
            expect("a2 LIST \"\" *\r\n"),
            send("* LIST (\\HasNoChildren) \"/\" INBOX\r\n* LIST (\\Noselect) NIL \"&AOk-t&AOk-\"\r\n"
                 "* LIST () \"/\" {8}\r\nsay \"hi\"\r\na2 OK\r\n"),
            expect("a3 SELECT \"a \\\"b\\\"\"\r\n"),
            send("* 2 EXISTS\r\n* OK [UIDNEXT 9] next\r\na3 OK [READ-WRITE] done\r\n"),
            expect("a4 UID FETCH 1:* (UID FLAGS RFC822.SIZE)\r\n"),
            send("* 1 FETCH (UID 5 FLAGS (\\Seen))\r\n* 2 FETCH (RFC822.SIZE 10 UID 8)\r\n"
                 "* 3 FETCH (FLAGS ())\r\na4 OK\r\n"),
            expect("a5 UID STORE 5,8 +FLAGS.SILENT (\\Seen)\r\n"), send("a5 OK\r\n"),
            expect("a6 UID COPY 5 \"Trash\"\r\n"), send("a6 OK\r\n"),
            expect("a7 UID MOVE 8 \"Arch\\\\ive\"\r\n"), send("a7 OK\r\n"),
            expect("a8 UID EXPUNGE 5\r\n"), send("a8 OK\r\n"),
            expect("a9 EXPUNGE\r\n"), send("* 1 EXPUNGE\r\na9 OK\r\n"),
            expect("a10 UID SEARCH HEADER Message-ID \"<m@x>\"\r\n"), send("* SEARCH 8 5\r\na10 OK\r\n"),
            expect("a11 APPEND \"Sent\" (\\Seen $Sent) {" + std::to_string(message.size()) + "}\r\n"),
            send("+ Ready for literal data\r\n"), expect(message + "\r\n"), send("a11 OK [APPENDUID 1 9] done\r\n"),
            expect("a12 CREATE \"Entw&APw-rfe\"\r\n"), send("a12 NO [ALREADYEXISTS] Mailbox already exists\r\n"),
            expect("a13 RENAME \"a\" \"b \\\"c\\\"\"\r\n"), send("a13 OK\r\n"),
            expect("a14 SUBSCRIBE \"b\"\r\n"), send("a14 OK\r\n"),
            expect("a15 DELETE \"b\"\r\n"), send("a15 OK\r\n"),
            expect("a16 LOGOUT\r\n"), send("* BYE\r\na16 OK\r\n"),
        }),
        tls());
    {
        ImapSession session = open(server);
        // Folder names stay in the encoded form used on the wire, here and in the CREATE further
        // down, so a listed name can be passed back unchanged. A NIL delimiter becomes an empty
        // value, not an empty string or a default character.
        const auto folders = session.list_all();
        ASSERT_EQ(folders.size(), 3u);
        EXPECT_EQ(folders[1].name, "&AOk-t&AOk-");
        EXPECT_FALSE(folders[1].delimiter.has_value());
        EXPECT_TRUE(folders[1].noselect());
        EXPECT_EQ(folders[2].name, "say \"hi\"");

        // The reply has UIDNEXT but no UIDVALIDITY. The missing number stays unset instead of
        // turning into 0, which a caller could take for a real value.
        const auto mailbox = session.select("a \"b\"");
        EXPECT_EQ(mailbox.exists, 2u);
        EXPECT_FALSE(mailbox.uidvalidity.has_value());

        // Each reply line gives one entry, even when it lacks fields or lists them in another
        // order. The second has its size before its UID and no flags, and the third has no UID at
        // all, so callers must test a field before using it.
        const auto fetched = session.uid_fetch("1:*", "(UID FLAGS RFC822.SIZE)");
        ASSERT_EQ(fetched.size(), 3u);
        EXPECT_EQ(fetched[0].uid, 5u);
        EXPECT_FALSE(fetched[0].size.has_value());
        EXPECT_EQ(fetched[1].size, 10u);
        EXPECT_FALSE(fetched[1].flags.has_value());
        EXPECT_FALSE(fetched[2].uid.has_value());

        session.uid_store("5,8", "+FLAGS.SILENT (\\Seen)");
        session.uid_copy("5", "Trash");
        // The C++ text holds one backslash, Arch\ive; the quoted form sent to the server holds
        // two. The message set, in contrast, goes out as given.
        session.uid_move("8", "Arch\\ive");
        session.uid_expunge("5");
        session.expunge();
        // The UIDs come back in the order the server sent them, 8 before 5; they are not sorted.
        EXPECT_EQ(session.uid_search("HEADER Message-ID \"<m@x>\""), (std::vector<std::uint32_t>{8, 5}));
        // The message bytes may follow only after the server's "+" line, which is why the script
        // has a send between the APPEND line and the message.
        session.append("Sent", {"\\Seen", "$Sent"}, message);
        // A NO is an ordinary refusal: the error carries the server's text without the bracketed
        // code, and the session remains usable, as the RENAME that follows under a13 shows.
        try {
            session.create("Entw&APw-rfe");
            ADD_FAILURE() << "CREATE was refused";
        } catch (const ImapError& error) {
            EXPECT_TRUE(error.refused_by_server());
            EXPECT_STREQ(error.message(), "Mailbox already exists");
        }
        session.rename("a", "b \"c\"");
        session.subscribe("b");
        session.delete_mailbox("b");
        tw::imap::logout(session);
        EXPECT_EQ(session.state(), tw::imap::SessionState::logged_out);
    }
    EXPECT_EQ(server.finish(), "");
}

TEST_F(ScriptedSession, OutsideTextCannotEndACommandLine) {
    ScriptServer server(signed_in({expect("a2 LOGOUT\r\n"), send("a2 OK\r\n")}), tls());
    {
        ImapSession session = open(server);
        // A line break inside an argument would end the command early and let the rest be read as
        // a new one. Both the quoted folder name and the raw search text are checked before
        // anything is sent. The rejected calls use no tag either, since the script next expects
        // LOGOUT as a2.
        for (const std::string bad : {"x\r\na9 DELETE INBOX", "x\ny"}) {
            EXPECT_THROW(session.create(bad), ImapError);
            EXPECT_THROW(session.uid_search("HEADER Message-ID " + bad), ImapError);
        }
        EXPECT_EQ(session.state(), tw::imap::SessionState::authenticated);
        tw::imap::logout(session);
    }
    EXPECT_EQ(server.finish(), "");
}

TEST_F(ScriptedSession, SilentOrBrokenPeerFailsTheCommandAndBreaksTheSession) {
    struct Case {
        std::string name;
        std::vector<Step> after_command;
        ImapFailure failure;
    };
    // The kinds of failure are kept apart: no answer in time is a timeout, a closed connection is
    // a network failure, and bytes that do not fit are a protocol failure. The second case
    // announces 100 bytes and delivers 7, so the deadline must also hold inside a literal. The
    // last answers a3 with the tag a9.
    const std::vector<Case> cases = {
        {"silent", {silence()}, ImapFailure::timeout},
        {"silent in the middle of a literal", {send("* 1 FETCH (UID 1 BODY[] {100}\r\npartial"), silence()},
         ImapFailure::timeout},
        {"closes", {tw::test::hang_up()}, ImapFailure::network},
        {"unreadable", {send("* 1 FETCH (UID \"x\")\r\n")}, ImapFailure::protocol},
        {"another tag", {send("a9 OK\r\n")}, ImapFailure::protocol},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Step> steps = {expect("a2 SELECT \"INBOX\"\r\n"), send("* 1 EXISTS\r\na2 OK\r\n"),
                                   expect("a3 UID FETCH 1 (UID BODY.PEEK[])\r\n")};
        steps.insert(steps.end(), c.after_command.begin(), c.after_command.end());
        ScriptServer server(signed_in(steps), tls());
        {
            ImapSession session = open(server);
            session.select("INBOX");
            const auto started = std::chrono::steady_clock::now();
            try {
                session.uid_fetch("1", "(UID BODY.PEEK[])");
                ADD_FAILURE() << "the fetch succeeded";
            } catch (const ImapError& error) {
                EXPECT_EQ(error.failure(), c.failure) << error.message();
                EXPECT_FALSE(error.refused_by_server());
            }
            EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
            EXPECT_EQ(session.state(), tw::imap::SessionState::broken);
            // After a failure like these the client can no longer tell which reply belongs to
            // which command. A further command is therefore turned down locally as a usage error,
            // without waiting for the peer.
            try {
                session.uid_fetch("1", "(UID)");
                ADD_FAILURE() << "a broken session took a command";
            } catch (const ImapError& error) {
                EXPECT_EQ(error.failure(), ImapFailure::usage);
            }
            tw::imap::logout(session);  // sends nothing on a broken session
        }
        server.finish();
    }
}

TEST_F(ScriptedSession, IdleEndsOnServerDataOrAfterTheWait) {
    struct Case {
        std::string name;
        std::vector<Step> during;
        bool spoke;
    };
    // Any line from the server ends the wait, even a keep-alive without news, so true means that
    // the server spoke and not that mail arrived. The "+ idling" line does not count, or the last
    // case would give true.
    const std::vector<Case> cases = {
        {"new mail", {send("* 2 EXISTS\r\n")}, true},
        {"keep-alive", {send("* OK Still here\r\n")}, true},
        {"nothing", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Step> steps = {expect("a2 SELECT \"INBOX\"\r\n"), send("* 1 EXISTS\r\na2 OK\r\n"),
                                   expect("a3 IDLE\r\n"), send("+ idling\r\n")};
        steps.insert(steps.end(), c.during.begin(), c.during.end());
        // DONE carries no tag; the server's completion still uses a3, the tag of the IDLE command.
        // The client sends DONE in all three cases and reads the completion before idle returns,
        // which leaves the session ready for a4.
        for (const auto& step : {expect("DONE\r\n"), send("a3 OK Idle completed\r\n"), expect("a4 LOGOUT\r\n"),
                                 send("a4 OK\r\n")})
            steps.push_back(step);
        ScriptServer server(signed_in(steps), tls());
        {
            ImapSession session = open(server);
            session.select("INBOX");
            const auto started = std::chrono::steady_clock::now();
            EXPECT_EQ(session.idle(400ms), c.spoke);
            const auto took = std::chrono::steady_clock::now() - started;
            // The full wait is required only when the server said nothing; otherwise idle may
            // return early. The upper limit below applies to both.
            if (!c.spoke) {
                EXPECT_GE(took, 400ms);
            }
            EXPECT_LT(took, 3s);
            EXPECT_EQ(session.state(), tw::imap::SessionState::selected);
            tw::imap::logout(session);
        }
        EXPECT_EQ(server.finish(), "");
    }
}

// A raised stop signal ends a wait at once, whatever its deadline.
TEST_F(ScriptedSession, ARaisedStopSignalEndsEveryWait) {
    auto stop = std::make_shared<tw::StopSignal>();
    ScriptServer server(signed_in({expect("a2 SELECT \"INBOX\"\r\n"), send("a2 OK [READ-WRITE] done\r\n"),
                                   expect("a3 IDLE\r\n"), send("+ idling\r\n"), silence()}),
                        tls());
    // All deadlines are set to ten minutes, so if the test ends quickly it can only be the stop
    // signal that ended the wait.
    auto options = options_for(server, 600s);
    options.stop = stop;
    ImapSession session = connect_as(account_for(server), "pw", options);
    session.select("INBOX");
    // The signal is raised before idle is called, so it must be noticed as a lasting state and not
    // just as an event during the wait. It stays raised, which is why the new connection at the
    // end fails as well.
    stop->raise();
    try {
        session.idle(600s);
        FAIL() << "the IDLE did not end";
    } catch (const ImapError& error) {
        EXPECT_EQ(std::string(error.what()), "stopped");
        EXPECT_EQ(error.failure(), ImapFailure::network);
    }
    // A session the stopped owner would open next fails before connecting.
    EXPECT_EQ(connect_error(account_for(server), "pw", options),
              "could not reach localhost:" + std::to_string(server.port()) + " (stopped)");
}

TEST_F(ScriptedSession, IdleThatNeverEndsTimesOut) {
    // The peer accepts DONE but never sends the a3 completion. After the 100 ms wait, idle is
    // therefore held by the response limit of one second from open(), and running into it breaks
    // the session like any other timeout.
    ScriptServer server(signed_in({expect("a2 SELECT \"INBOX\"\r\n"), send("a2 OK\r\n"), expect("a3 IDLE\r\n"),
                                   send("+ idling\r\n"), expect("DONE\r\n"), silence()}),
                        tls());
    {
        ImapSession session = open(server);
        session.select("INBOX");
        try {
            session.idle(100ms);
            ADD_FAILURE() << "IDLE ended without its completion";
        } catch (const ImapError& error) {
            EXPECT_EQ(error.failure(), ImapFailure::timeout);
        }
        EXPECT_EQ(session.state(), tw::imap::SessionState::broken);
    }
    EXPECT_EQ(server.finish(), "");
}

}  // namespace
