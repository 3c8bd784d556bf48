#include "remote/command_routes.h"

#include <mutex>
#include <utility>

#include "remote/file_routes.h"
#include "remote/remote_state.h"
#include "remote/replies.h"

namespace tw::remote {

// The command route's view of the program's session table, reached through
// the state while it lasts.
class CommandRoutes::TableSessions final : public CommandSessions {
public:
    void attach(std::weak_ptr<state::AppState> app) {
        std::lock_guard lock(mutex_);
        app_ = std::move(app);
    }

    std::shared_ptr<state::AppState> app() const {
        std::lock_guard lock(mutex_);
        return app_.lock();
    }

    std::optional<RemoteCaller> command_caller(std::string_view token) override {
        const std::shared_ptr<state::AppState> shared = app();
        if (!shared || !shared->remote) return std::nullopt;
        std::optional<CommandScope> scope = shared->remote->sessions.check_command(token);
        if (!scope) return std::nullopt;
        // The session's id names its turn among searches.
        return RemoteCaller{std::move(scope->accounts), std::move(scope->attachable), scope->id.text()};
    }

    void add_attachable(std::string_view token, const std::vector<std::filesystem::path>& paths) override {
        const std::shared_ptr<state::AppState> shared = app();
        if (shared && shared->remote) shared->remote->sessions.check_add_paths(token, paths);
    }

    // Without counting as use: an open stream alone keeps no session alive.
    std::optional<AccountIds> session_accounts(std::string_view token) const {
        const std::shared_ptr<state::AppState> shared = app();
        if (!shared || !shared->remote) return std::nullopt;
        return shared->remote->sessions.session_accounts(token);
    }

    bool session_alive(std::string_view token) const {
        const std::shared_ptr<state::AppState> shared = app();
        return shared && shared->remote && shared->remote->sessions.session_exists(token);
    }

private:
    mutable std::mutex mutex_;
    std::weak_ptr<state::AppState> app_;  // guarded by mutex_
};

CommandRoutes::CommandRoutes(BlockingPool blocking)
    : blocking_(std::move(blocking)),
      sessions_(std::make_shared<TableSessions>()),
      signed_out_(signed_out_handlers()) {}

void CommandRoutes::attach(std::weak_ptr<state::AppState> app) { sessions_->attach(std::move(app)); }

bool CommandRoutes::session_alive(std::string_view token) { return sessions_->session_alive(token); }

Reply CommandRoutes::open_events(const Request& request) const {
    const std::shared_ptr<state::AppState> shared = sessions_->app();
    if (!shared || !shared->remote || !request.token) return error_reply(401, "signed-out");
    SessionAccounts accounts = [sessions = sessions_](std::string_view token) {
        return sessions->session_accounts(token);
    };
    if (!accounts(*request.token)) return error_reply(401, "signed-out");
    Reply reply;
    reply.content_type = "text/event-stream";
    reply.headers.add("cache-control", "no-cache");
    reply.stream =
        std::make_shared<EventFeed>(shared->remote->events->subscribe(), *request.token, std::move(accounts));
    return reply;
}

void CommandRoutes::handle(Request request, Responder respond) {
    if (request.route == Route::events) return respond.answer(open_events(request));
    const bool served = request.route == Route::rpc || request.route == Route::attachment;
    if (!served) return signed_out_->handle(std::move(request), std::move(respond));
    std::shared_ptr<state::AppState> shared = sessions_->app();
    if (!shared || !shared->remote) return respond.answer(error_reply(401, "signed-out"));
    if (request.route == Route::attachment)
        return handle_attachment(std::move(shared), blocking_, std::move(request), std::move(respond));
    handle_rpc(std::move(shared), sessions_, blocking_, std::move(request), std::move(respond));
}

BodyStart CommandRoutes::open_body(const Request& request, std::uint64_t length) {
    std::shared_ptr<state::AppState> shared = sessions_->app();
    if (request.route != Route::upload || !shared || !shared->remote) return error_reply(401, "signed-out");
    return open_upload(std::move(shared), blocking_, request, length);
}

void ProgramRoutes::attach(const std::weak_ptr<state::AppState>& app) const {
    commands->attach(app);
    sign_in->attach(app);
}

ProgramRoutes make_program_routes(const BlockingPool& blocking, SignInOptions options) {
    auto commands = std::make_shared<CommandRoutes>(blocking);
    auto sign_in = std::make_shared<SessionRoutes>(blocking, commands, std::move(options));
    return {std::move(commands), std::move(sign_in)};
}

}  // namespace tw::remote
