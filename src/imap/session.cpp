#include "imap/session.h"

#include <optional>

#include "base/secret_text.h"
#include "imap/command.h"
#include "imap/errors.h"

namespace tw::imap {
namespace {

constexpr std::size_t read_chunk_size = 256u << 10;

ImapError refused(const Response& response) {
    std::string text = response.text;
    if (text.empty() && response.code) text = response.code->name;
    if (text.empty()) text = "the server refused the command";
    return ImapError(ImapFailure::refused, text);
}

// Sign-in commands carry the password or the token: every buffer that held
// one of their lines is wiped once it has been sent.
bool carries_secret(CommandKind kind) { return kind == CommandKind::login || kind == CommandKind::authenticate; }

ImapError unexpected(const std::string& what) {
    return ImapError(ImapFailure::protocol, "unexpected server response (" + what + ")");
}

}  // namespace

ImapSession::ImapSession(Stream stream, Timeouts timeouts)
    : stream_(std::move(stream)), timeouts_(timeouts), chunk_(read_chunk_size, '\0') {}

Clock::time_point ImapSession::io_deadline() const {
    return fixed_deadline_ ? *fixed_deadline_ : Clock::now() + timeouts_.response;
}

Response ImapSession::read_response(std::optional<Clock::time_point> deadline) {
    for (;;) {
        if (auto unit = framer_.next()) return parse_response(unit->text, std::move(unit->apart));
        const std::size_t n = stream_.read_some(chunk_.data(), chunk_.size(), deadline ? *deadline : io_deadline());
        framer_.feed(std::string_view(chunk_.data(), n));
    }
}

void ImapSession::send(std::string_view bytes) { stream_.write_all(bytes, io_deadline()); }

std::string ImapSession::next_tag() {
    std::string tag = "a";
    tag.append(std::to_string(++tag_counter_));
    return tag;
}

void ImapSession::check_allowed(CommandKind kind) const {
    if (!command_allowed(state_, kind))
        throw ImapError(ImapFailure::usage,
                        "the command cannot be sent while the session is " + std::string(state_name(state_)));
}

void ImapSession::run(CommandKind kind, std::string_view text, const UntaggedHandler& on_untagged,
                      const ContinuationHandler& on_continuation) {
    check_allowed(kind);
    check_line_text(text);
    const std::string tag = next_tag();
    try {
        run_steps(kind, tag, text, on_untagged, on_continuation);
    } catch (const ImapError& error) {
        if (!error.refused_by_server()) state_ = SessionState::broken;
        throw;
    } catch (...) {
        state_ = SessionState::broken;
        throw;
    }
}

void ImapSession::run_steps(CommandKind kind, const std::string& tag, std::string_view text,
                            const UntaggedHandler& on_untagged, const ContinuationHandler& on_continuation) {
    std::string line;
    std::optional<WipeOnExit> wipe_line;
    if (carries_secret(kind)) wipe_line.emplace(line);
    line.reserve(tag.size() + text.size() + 3);
    line.append(tag).append(" ").append(text).append("\r\n");
    send(line);
    for (;;) {
        Response response = read_response();
        switch (response.kind) {
        case ResponseKind::untagged:
            if (on_untagged) on_untagged(std::move(response));
            break;
        case ResponseKind::continuation: {
            auto reply = on_continuation ? on_continuation(response) : std::nullopt;
            if (!reply) throw unexpected("continuation request");
            std::optional<WipeOnExit> wipe_reply;
            if (carries_secret(kind)) wipe_reply.emplace(*reply);
            send(*reply);
            break;
        }
        case ResponseKind::tagged: {
            if (response.tag != tag) throw unexpected("completion of an unknown command");
            const bool ok = response.status == Status::ok;
            state_ = state_after(state_, kind, ok);
            if (!ok) throw refused(response);
            return;
        }
        }
    }
}

void ImapSession::read_greeting(Clock::time_point deadline) {
    const Response greeting = read_response(deadline);
    if (greeting.kind == ResponseKind::untagged && greeting.status == Status::ok) return;
    if (greeting.kind == ResponseKind::untagged && greeting.status == Status::preauth) {
        state_ = SessionState::authenticated;
        return;
    }
    state_ = SessionState::broken;
    if (greeting.status == Status::bye)
        throw ImapError(ImapFailure::network, "the server refused the connection: " + greeting.text);
    throw unexpected("greeting");
}

void ImapSession::start_tls(SSL_CTX* context, const std::string& host, Clock::time_point deadline) {
    fixed_deadline_ = deadline;
    try {
        run(CommandKind::starttls, "STARTTLS");
        // Anything sent before the handshake did not come through TLS and
        // could have been injected by a third party.
        if (framer_.buffered() != 0) throw unexpected("data before the TLS handshake");
        stream_.start_tls(context, host, deadline);
    } catch (const ImapError&) {
        fixed_deadline_.reset();
        state_ = SessionState::broken;
        throw;
    }
    fixed_deadline_.reset();
}

void ImapSession::login(std::string_view user, std::string_view secret) {
    // Reserved whole up front, so that no shorter buffer with the password
    // in it is left behind unwiped.
    std::string command;
    const WipeOnExit wipe_command(command);
    command.reserve(6 + 2 * user.size() + 2 + 1 + 2 * secret.size() + 2);
    command.append("LOGIN ");
    append_quoted(command, user);
    command += ' ';
    append_quoted(command, secret);
    run(CommandKind::login, command);
}

void ImapSession::authenticate_xoauth2(std::string_view encoded_response) {
    std::string answer;
    const WipeOnExit wipe_answer(answer);
    answer.reserve(encoded_response.size() + 2);
    answer.append(encoded_response).append("\r\n");
    run(CommandKind::authenticate, "AUTHENTICATE XOAUTH2", {},
        [&](const Response&) { return std::optional<std::string>(answer); });
}

std::vector<std::string> ImapSession::capability() {
    std::vector<std::string> atoms;
    run(CommandKind::capability, "CAPABILITY", [&](Response&& response) {
        if (!response.is_data("CAPABILITY")) return;
        auto more = read_capabilities(response);
        atoms.insert(atoms.end(), more.begin(), more.end());
    });
    return atoms;
}

std::vector<MailboxEntry> ImapSession::list_all(bool special_use) {
    std::vector<MailboxEntry> entries;
    const auto collect = [&](Response&& response) {
        if (response.is_data("LIST")) entries.push_back(read_list_entry(response));
    };
    if (special_use) {
        try {
            run(CommandKind::list, "LIST \"\" * RETURN (SPECIAL-USE)", collect);
            return entries;
        } catch (const ImapError& error) {
            if (!error.refused_by_server()) throw;
            entries.clear();
        }
    }
    run(CommandKind::list, "LIST \"\" *", collect);
    return entries;
}

SelectedMailbox ImapSession::select(std::string_view path) {
    SelectedMailbox mailbox;
    run(CommandKind::select, "SELECT " + quoted(path),
        [&](Response&& response) { note_select_response(response, mailbox); });
    return mailbox;
}

std::vector<FetchedMessage> ImapSession::uid_fetch(std::string_view set, std::string_view items) {
    std::vector<FetchedMessage> messages;
    std::string text = "UID FETCH ";
    text.append(set).append(" ").append(items);
    run(CommandKind::uid_fetch, text, [&](Response&& response) {
        if (response.is_data("FETCH")) messages.push_back(read_fetch(std::move(response)));
    });
    return messages;
}

void ImapSession::uid_store(std::string_view set, std::string_view item) {
    std::string text = "UID STORE ";
    run(CommandKind::uid_store, text.append(set).append(" ").append(item));
}

void ImapSession::uid_copy(std::string_view set, std::string_view mailbox) {
    std::string text = "UID COPY ";
    run(CommandKind::uid_copy, text.append(set).append(" ").append(quoted(mailbox)));
}

void ImapSession::uid_move(std::string_view set, std::string_view mailbox) {
    std::string text = "UID MOVE ";
    run(CommandKind::uid_move, text.append(set).append(" ").append(quoted(mailbox)));
}

void ImapSession::uid_expunge(std::string_view set) {
    run(CommandKind::uid_expunge, "UID EXPUNGE " + std::string(set));
}

void ImapSession::expunge() { run(CommandKind::expunge, "EXPUNGE"); }

std::vector<std::uint32_t> ImapSession::uid_search(std::string_view criteria) {
    std::vector<std::uint32_t> uids;
    run(CommandKind::uid_search, "UID SEARCH " + std::string(criteria), [&](Response&& response) {
        if (!response.is_data("SEARCH")) return;
        auto found = read_search(response);
        uids.insert(uids.end(), found.begin(), found.end());
    });
    return uids;
}

void ImapSession::append(std::string_view mailbox, const std::vector<std::string>& flags,
                         std::string_view message) {
    const std::string text = "APPEND " + quoted(mailbox) + " " + flag_list(flags) + " {" +
                             std::to_string(message.size()) + "}";
    bool sent = false;
    run(CommandKind::append, text, {}, [&](const Response&) -> std::optional<std::string> {
        if (sent) return std::nullopt;
        sent = true;
        std::string literal;
        literal.reserve(message.size() + 2);
        literal.append(message).append("\r\n");
        return literal;
    });
}

bool ImapSession::idle(std::chrono::milliseconds wait) {
    check_allowed(CommandKind::idle);
    const std::string tag = next_tag();
    bool spoke = false;
    try {
        send(tag + " IDLE\r\n");
        for (;;) {
            Response response = read_response();
            if (response.kind == ResponseKind::continuation) break;
            if (response.kind == ResponseKind::untagged) { spoke = true; continue; }
            if (response.tag != tag) throw unexpected("completion of an unknown command");
            if (response.status != Status::ok) throw refused(response);
            throw unexpected("IDLE ended before it began");
        }
        state_ = SessionState::idling;
        if (!spoke) {
            try {
                const Response response = read_response(Clock::now() + wait);
                if (response.kind != ResponseKind::untagged) throw unexpected("during IDLE");
                spoke = true;
            } catch (const ImapError& error) {
                if (error.failure() != ImapFailure::timeout) throw;
            }
        }
        send("DONE\r\n");
        for (;;) {
            const Response response = read_response();
            if (response.kind == ResponseKind::untagged) continue;
            if (response.kind != ResponseKind::tagged || response.tag != tag) throw unexpected("after DONE");
            state_ = state_after(state_, CommandKind::idle_done, true);
            if (response.status != Status::ok) throw refused(response);
            return spoke;
        }
    } catch (const ImapError& error) {
        if (!error.refused_by_server()) state_ = SessionState::broken;
        throw;
    }
}

void ImapSession::create(std::string_view path) { run(CommandKind::create, "CREATE " + quoted(path)); }

void ImapSession::delete_mailbox(std::string_view path) {
    run(CommandKind::delete_mailbox, "DELETE " + quoted(path));
}

void ImapSession::rename(std::string_view from, std::string_view to) {
    run(CommandKind::rename, "RENAME " + quoted(from) + " " + quoted(to));
}

void ImapSession::subscribe(std::string_view path) { run(CommandKind::subscribe, "SUBSCRIBE " + quoted(path)); }

void ImapSession::logout() noexcept {
    if (!command_allowed(state_, CommandKind::logout)) return;
    try {
        run(CommandKind::logout, "LOGOUT");
    } catch (...) {
        // The session ends either way.
    }
    state_ = SessionState::logged_out;
}

}  // namespace tw::imap
