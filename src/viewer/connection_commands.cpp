// The page's commands that connect the viewer to a Host and end the
// connection: connection_probe, connection_login, connection_resume and
// connection_disconnect. All but the probe take turns (connection_turns.h).
#include "viewer/connection_commands.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/host_text.h"
#include "base/json_number.h"
#include "base/white_space.h"
#include "viewer/base_url.h"
#include "viewer/device_identity.h"
#include "viewer/device_tokens.h"
#include "viewer/event_watch.h"
#include "viewer/host_client.h"
#include "viewer/viewer_command.h"

namespace tw::viewer {
namespace {

constexpr const char* kEnterAddressText =
    "Enter the address shown in Tanglewick's Settings on the Host, like 192.168.1.20";
constexpr const char* kNotTanglewickText = "Something answered at that address, but it is not Tanglewick.";
constexpr const char* kProbeVersionText =
    "The Host runs a different version of Tanglewick ({}). Update both to the same version.";
constexpr const char* kNoCertificateText = "The Host did not show a certificate";
constexpr const char* kCheckAddressText = "Check the Host's address first";
constexpr const char* kWrongPasswordText = "That email address or password is not right";
constexpr const char* kLoginVersionText =
    "The Host runs a different version of Tanglewick. Update both to the same version.";
constexpr const char* kNoSessionText = "The Host did not start a session";
// This and the next text are codes rather than sentences; "signed-out" serves both as an Error
// text and as the status emitted when a session ends.
constexpr const char* kNotRememberedText = "not-remembered";
constexpr const char* kSignedOutText = "signed-out";
// The length a pinned fingerprint has in the settings record. Sign-in checks only this length, not
// the characters.
constexpr std::size_t kFingerprintLength = 79;

nlohmann::ordered_json value_or_throw(JsonResult result) {
    if (auto* error = std::get_if<HostError>(&result)) throw Error(error->text());
    return std::move(std::get<nlohmann::ordered_json>(result));
}

JsonRequest post(std::string url, nlohmann::ordered_json body, std::chrono::milliseconds timeout) {
    JsonRequest request;
    request.method = JsonRequest::Method::post;
    request.url = std::move(url);
    request.body = std::move(body);
    request.timeout = timeout;
    return request;
}

bool api_is_one(const nlohmann::ordered_json& reply) {
    // json_integer gives an optional, and an empty optional never equals 1, so an "api" value that
    // is no whole number counts as a mismatch and does not throw.
    return reply.is_object() && reply.contains("api") && json_integer<std::int64_t>(reply["api"]) == 1;
}

std::optional<std::string> string_at(const nlohmann::ordered_json& reply, const char* key) {
    // A value of the wrong type is treated like a missing one. The contains test has to come
    // first, because operator[] on a const JSON object requires the key to exist.
    if (!reply.is_object() || !reply.contains(key) || !reply[key].is_string()) return std::nullopt;
    return reply[key].get<std::string>();
}

// The reply's `accounts` when it is a list of 64-bit integers; else none.
std::vector<std::int64_t> accounts_of(const nlohmann::ordered_json& reply) {
    if (!reply.is_object() || !reply.contains("accounts") || !reply["accounts"].is_array()) return {};
    std::vector<std::int64_t> accounts;
    for (const auto& item : reply["accounts"]) {
        const std::optional<std::int64_t> id = json_integer<std::int64_t>(item);
        // One bad item discards the whole list: [1, "x", 3] gives no accounts, not 1 and 3.
        if (!id) return {};
        accounts.push_back(*id);
    }
    return accounts;
}

std::string replace_placeholder(std::string text, std::string_view value) {
    // The text must contain "{}": without it find returns npos and replace throws
    // std::out_of_range. Only the first placeholder is filled.
    text.replace(text.find("{}"), 2, value);
    return text;
}

nlohmann::ordered_json connection_probe(const ViewerCall& call) {
    const std::string host(trim(call.arg<std::string>("host")));
    const auto port = call.arg<std::uint16_t>("port");
    if (!valid_host_text(host) || port == 0) throw Error(kEnterAddressText);

    const ProbeClient probe = probe_client();
    JsonRequest hello;
    hello.url = base_url(host, port) + "/v1/hello";
    hello.timeout = host_timeouts::probe;
    const nlohmann::ordered_json reply = value_or_throw(probe.client->send_json(hello));
    if (string_at(reply, "name") != "Tanglewick") throw Error(kNotTanglewickText);
    if (!api_is_one(reply)) throw Error(replace_placeholder(kProbeVersionText, string_at(reply, "version").value_or("?")));
    // Read after the request, since it is that connection which shows the certificate. The probe
    // stores nothing; the fingerprint goes back to the page, and connection_login receives it as
    // an argument.
    const std::optional<std::string> fingerprint = probe.slot->get();
    if (!fingerprint) throw Error(kNoCertificateText);

    nlohmann::ordered_json pinned = nullptr;
    {
        auto config = call.state->config.lock();
        if (config->host == host && config->port == port && !config->fingerprint.empty()) pinned = config->fingerprint;
    }
    nlohmann::ordered_json answer;
    answer["fingerprint"] = *fingerprint;
    answer["pinned"] = std::move(pinned);
    answer["version"] = reply.contains("version") ? reply["version"] : nlohmann::ordered_json(nullptr);
    return answer;
}

// What a sign-in is sent to, read from its arguments.
struct SignInTarget {
    std::string host;
    std::uint16_t port = 0;
    std::string fingerprint;
    std::string email;  // trimmed
};

// Stores the device token, when one came, and remembers its address.
void remember_sign_in(ViewerState& state, const SignInTarget& target, const nlohmann::ordered_json& reply) {
    const std::optional<std::string> device_token = string_at(reply, "device_token");
    // The secret store comes first: an address joins the remembered list only once its token is
    // kept. A reply without a token changes nothing.
    if (!device_token || !remember_device_token(target.host, target.port, target.email, *device_token)) return;
    auto config = state.config.lock();
    // The address was trimmed on input, and token_entry trims too, so list and entry agree and
    // signing in twice adds no second item.
    if (std::find(config->remembered.begin(), config->remembered.end(), target.email) == config->remembered.end())
        config->remembered.push_back(target.email);
}

// Points the record at a Host other than the one it knew: what was
// remembered for that one is forgotten first.
void switch_host(ViewerState& state, const SignInTarget& target) {
    // Must run before the new host and port are written, because token entries are named by host
    // and port. The config lock is taken only afterwards.
    forget_device_tokens(state);
    auto config = state.config.lock();
    config->host = target.host;
    config->port = target.port;
    config->fingerprint = target.fingerprint;
}

nlohmann::ordered_json connection_login(const ViewerCall& call) {
    ViewerState& state = *call.state;
    SignInTarget target{std::string(trim(call.arg<std::string>("host"))), call.arg<std::uint16_t>("port"),
                        call.arg<std::string>("fingerprint"), std::string(trim(call.arg<std::string>("email")))};
    const auto password = call.arg<std::string>("password");
    const bool remember = call.arg<bool>("remember");
    if (!valid_host_text(target.host) || target.port == 0 || target.fingerprint.size() != kFingerprintLength)
        throw Error(kCheckAddressText);

    // The arguments are checked before this, so a bad form fails without waiting. The turn then
    // lasts to the end of the function, network request included, while the config lock is held
    // only for short blocks.
    const auto turn = state.connection_turns.take();
    bool same_host = false;
    std::string device_id;
    {
        auto config = state.config.lock();
        // The fingerprint counts as part of the Host's identity: the same address and port with
        // another fingerprint is a different Host, so the open session is not reused and the
        // remembered tokens are dropped on success.
        same_host = config->host == target.host && config->port == target.port &&
                    config->fingerprint == target.fingerprint;
        device_id = config->device_id;
    }
    // With a session open at the same Host, the request goes through its client and carries its
    // token, which lets the Host add the account to that session. Otherwise a new client is pinned
    // to the fingerprint given.
    std::optional<HostSession> open = same_host ? current_session(state) : std::nullopt;
    const std::shared_ptr<HostClient> client = open ? open->client : pinned_client(target.fingerprint);

    JsonRequest request = post(base_url(target.host, target.port) + "/v1/login",
                               {{"email", target.email},
                                {"password", password},
                                {"device_id", device_id},
                                {"device_name", read_device_name()},
                                {"remember", remember}},
                               host_timeouts::login);
    if (open) request.token = open->token;
    JsonResult result = client->send_json(request);
    // A signed-out refusal here means the credentials were turned down, so it gets the password
    // text instead of the error's own.
    if (const auto* error = std::get_if<HostError>(&result))
        throw Error(error->signed_out() ? kWrongPasswordText : error->text());
    const nlohmann::ordered_json& reply = std::get<nlohmann::ordered_json>(result);
    if (!api_is_one(reply)) throw Error(kLoginVersionText);
    const std::optional<std::string> new_token = string_at(reply, "token");
    // A reply without a token is acceptable only when an open session can go on with the one it
    // has.
    if (!new_token && !open) throw Error(kNoSessionText);

    // Every check that can refuse the reply is behind us, so a failed sign-in leaves the record
    // untouched. The order matters: switch_host forgets the old tokens before remember_sign_in
    // adds the new one, and save_config then writes both changes.
    if (!same_host) switch_host(state, target);
    remember_sign_in(state, target, reply);
    save_config(state);
    // The argument of value_or is evaluated even when a new token came, hence the test of `open`
    // inside it. The empty string is never used, as one of the two tokens exists by now.
    HostSession session{base_url(target.host, target.port), new_token.value_or(open ? open->token : ""),
                        accounts_of(reply), client};
    // The Host joined the account to the open session only when it sent
    // no new token; a new one is a new session with a watch of its own.
    if (open && (!new_token || *new_token == open->token)) {
        // With "A" open, a reply with "A" or no token updates the session here and starts no
        // second watch; a reply with "B" takes the other branch.
        update_session(state, std::move(session));
        call.platform.emit("folders-changed", {{"account_id", nullptr}});
    } else {
        start_event_watch(state, call.platform, replace_session(state, std::move(session)));
    }
    return connection_info(state);
}

// The device tokens of the remembered addresses, in their order; those
// that cannot be read are skipped.
nlohmann::ordered_json remembered_tokens(const Config& config) {
    nlohmann::ordered_json tokens = nlohmann::ordered_json::array();
    for (const std::string& email : config.remembered) {
        if (std::optional<std::string> token = read_device_token(config.host, config.port, email))
            tokens.push_back(std::move(*token));
    }
    return tokens;
}

nlohmann::ordered_json resume_in_turn(ViewerState& state, ViewerPlatform& platform) {
    // A copy, so that the config lock is released before the secret store and the Host are asked.
    const Config config = *state.config.lock();
    const nlohmann::ordered_json tokens = remembered_tokens(config);
    // Checked before a client is made, so nothing is sent. Remembered addresses whose tokens all
    // fail to read end here too.
    if (config.host.empty() || config.fingerprint.empty() || tokens.empty()) throw Error(kNotRememberedText);

    const std::shared_ptr<HostClient> client = pinned_client(config.fingerprint);
    JsonResult result = client->send_json(post(
        base_url(config.host, config.port) + "/v1/resume",
        {{"device_id", config.device_id}, {"device_name", read_device_name()}, {"tokens", tokens}},
        host_timeouts::resume));
    if (const auto* error = std::get_if<HostError>(&result)) {
        const auto* refused = std::get_if<Rejected>(&error->kind());
        // Only status 401 drops the tokens. Other failures, such as an unreachable Host, keep them
        // so that a later resume can try again.
        if (refused != nullptr && refused->status == 401) {
            forget_device_tokens(state);
            throw Error(kSignedOutText);
        }
        throw Error(error->text());
    }
    const nlohmann::ordered_json& reply = std::get<nlohmann::ordered_json>(result);
    const std::optional<std::string> token = string_at(reply, "token");
    if (!token) throw Error(kNoSessionText);
    HostSession session{base_url(config.host, config.port), *token, accounts_of(reply), client};
    start_event_watch(state, platform, replace_session(state, std::move(session)));
    return connection_info(state);
}

nlohmann::ordered_json connection_resume(const ViewerCall& call) { return resume_session(*call.state, call.platform); }

nlohmann::ordered_json connection_disconnect(const ViewerCall& call) {
    ViewerState& state = *call.state;
    const auto turn = state.connection_turns.take();
    // Without a session no logout is sent, but the steps after this block still run, so remembered
    // tokens are forgotten as well.
    if (std::optional<HostSession> session = current_session(state)) {
        JsonRequest logout = post(session->base_url + "/v1/logout", {{"forget", true}}, host_timeouts::logout);
        logout.token = session->token;
        (void)session->client->send_json(logout);  // whatever became of it, this side signs out
    }
    clear_session(state);
    forget_device_tokens(state);
    emit_remote_status(call.platform, kSignedOutText);
    return connection_info(state);
}

// Each handler blocks on the network, and all but the probe may also wait for a turn, which take()
// allows on task threads only.
constexpr std::array kCommands = {
    ViewerCommand{"connection_probe", Run::task, connection_probe},
    ViewerCommand{"connection_login", Run::task, connection_login},
    ViewerCommand{"connection_resume", Run::task, connection_resume},
    ViewerCommand{"connection_disconnect", Run::task, connection_disconnect},
};

}  // namespace

nlohmann::ordered_json resume_session(ViewerState& state, ViewerPlatform& platform) {
    // The generation is read before waiting for the turn; read afterwards, it could not show that
    // the command ahead had left a new session.
    return resume_session_after(state, platform, session_seen(state).generation);
}

nlohmann::ordered_json resume_session_after(ViewerState& state, ViewerPlatform& platform, std::uint64_t seen) {
    // The turn is a plain std::mutex, so a thread that already holds one must not call this.
    // resume_in_turn relies on it being held.
    const auto turn = state.connection_turns.take();
    const SessionSeen now = session_seen(state);
    // If `seen` is 4 and the command ahead left a session of generation 5, that one is answered.
    // If it left none, as a disconnect does, the sign-in is tried with whatever is still
    // remembered.
    if (now.session && now.generation != seen) return connection_info(state);
    return resume_in_turn(state, platform);
}

void end_refused_session(ViewerState& state, ViewerPlatform& platform, std::uint64_t seen) {
    // Takes no turn; the generation alone protects a newer session, and the status is emitted only
    // if a session was really cleared.
    if (clear_session_of(state, seen)) emit_remote_status(platform, kSignedOutText);
}

// The table has static storage, so the span stays valid for the whole run.
std::span<const ViewerCommand> connection_commands() { return kCommands; }

}  // namespace tw::viewer
