#pragma once
// One connection to an IMAP server and the commands the client sends on it.
// The session keeps its state explicitly (session_state.h) and refuses a
// command its state does not allow. Every wait for the server ends at a
// deadline. A command that fails on the network, times out or gets an
// unreadable reply leaves the session broken: the caller drops it and opens
// a new one. A tagged NO or BAD only fails that command.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imap/fetch.h"
#include "imap/framer.h"
#include "imap/response.h"
#include "imap/session_state.h"
#include "imap/stream.h"
#include "imap/typed_data.h"

namespace tw::imap {

struct Timeouts {
    // Resolving, connecting, the TLS handshake and the greeting together.
    std::chrono::milliseconds connect = std::chrono::seconds(30);
    // The longest silence of the server while a command's answer is awaited.
    std::chrono::milliseconds response = std::chrono::seconds(120);
};

class ImapSession {
public:
    ImapSession(Stream stream, Timeouts timeouts);
    ImapSession(ImapSession&&) noexcept = default;
    ImapSession& operator=(ImapSession&&) noexcept = default;
    ImapSession(const ImapSession&) = delete;
    ImapSession& operator=(const ImapSession&) = delete;
    ~ImapSession() = default;

    SessionState state() const { return state_; }

    // ---- connection set-up, used by imap_connect --------------------------
    // Reads the greeting before `deadline`: OK leaves the session not
    // authenticated, PREAUTH authenticated; BYE or anything else throws.
    void read_greeting(Clock::time_point deadline);
    // STARTTLS, then the TLS handshake on the same connection (RFC 3501
    // section 6.2.1). Bytes the server sent before the handshake are refused.
    void start_tls(SSL_CTX* context, const std::string& host, Clock::time_point deadline);
    // LOGIN with both texts as quoted strings. Every buffer that held the
    // command line is wiped once it has been sent.
    void login(std::string_view user, std::string_view secret);
    // AUTHENTICATE XOAUTH2 without an initial response; every continuation
    // request is answered with `encoded_response` (one Base64 line), whose
    // copies are wiped likewise.
    void authenticate_xoauth2(std::string_view encoded_response);

    // ---- commands ------------------------------------------------------
    // CAPABILITY: the atoms as the server lists them.
    std::vector<std::string> capability();
    // LIST "" *: every mailbox in the server's order. With `special_use`,
    // LIST "" * RETURN (SPECIAL-USE) (RFC 6154 section 2), so that a server
    // which sends folder roles only when asked sends them; a server that
    // refuses that form is asked the plain way.
    std::vector<MailboxEntry> list_all(bool special_use = false);
    // SELECT "path": the EXISTS count and UIDVALIDITY.
    SelectedMailbox select(std::string_view path);
    // UID FETCH set items: the FETCH responses in the order received.
    std::vector<FetchedMessage> uid_fetch(std::string_view set, std::string_view items);
    // UID STORE set item, e.g. item "+FLAGS.SILENT (\Seen)".
    void uid_store(std::string_view set, std::string_view item);
    void uid_copy(std::string_view set, std::string_view mailbox);
    void uid_move(std::string_view set, std::string_view mailbox);
    void uid_expunge(std::string_view set);
    void expunge();
    // UID SEARCH criteria: the UIDs found. `criteria` goes out as it is.
    std::vector<std::uint32_t> uid_search(std::string_view criteria);
    // APPEND "mailbox" (flags) {size} with `message` as the literal; the
    // server sets the internal date.
    void append(std::string_view mailbox, const std::vector<std::string>& flags, std::string_view message);
    // IDLE on the selected mailbox until the server sends any untagged
    // response or `wait` passes, then DONE. True when the server spoke.
    bool idle(std::chrono::milliseconds wait);
    void create(std::string_view path);
    void delete_mailbox(std::string_view path);
    void rename(std::string_view from, std::string_view to);
    void subscribe(std::string_view path);
    // LOGOUT; never fails: the session is over afterwards in any case.
    void logout() noexcept;

private:
    using UntaggedHandler = std::function<void(Response&&)>;
    // Answers a continuation request with the bytes to send, or nothing
    // when the command expects none.
    using ContinuationHandler = std::function<std::optional<std::string>(const Response&)>;

    void run(CommandKind kind, std::string_view text, const UntaggedHandler& on_untagged = {},
             const ContinuationHandler& on_continuation = {});
    void run_steps(CommandKind kind, const std::string& tag, std::string_view text,
                   const UntaggedHandler& on_untagged, const ContinuationHandler& on_continuation);
    void check_allowed(CommandKind kind) const;
    Response read_response(std::optional<Clock::time_point> deadline = std::nullopt);
    void send(std::string_view bytes);
    std::string next_tag();
    Clock::time_point io_deadline() const;

    Stream stream_;
    Timeouts timeouts_;
    ResponseFramer framer_;
    std::string chunk_;
    SessionState state_ = SessionState::not_authenticated;
    std::optional<Clock::time_point> fixed_deadline_;
    unsigned tag_counter_ = 0;
};

}  // namespace tw::imap
