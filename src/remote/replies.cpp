/*
 * Builds the replies that route handlers share and picks the session token out of a request's
 * headers. The JSON replies all pass through json_reply, which sets status, content type and body,
 * so a change there reaches greetings and errors alike.
 */
#include "remote/replies.h"

#include <algorithm>

#include "base/json_dump.h"
#include "base/white_space.h"

namespace tw::remote {

nlohmann::json hello_reply() {
    return nlohmann::json{{"api", kApiVersion}, {"name", "Tanglewick"}, {"version", "0.1.0"}};
}

Reply handle_hello() { return json_reply(200, hello_reply()); }

Reply json_reply(unsigned status, const nlohmann::json& value) {
    Reply reply;
    reply.status = status;
    reply.content_type = "application/json";
    reply.body = dump_json_compact(value);
    return reply;
}

Reply error_reply(unsigned status, std::string_view text) {
    return json_reply(status, nlohmann::json{{"error", std::string(text)}});
}

Reply sign_in_failure_reply(SignInRefusal kind, std::uint64_t seconds) {
    // `seconds` counts only for a locked sign-in, where it is sent both in the sentence and as the
    // number `wait`.
    if (kind != SignInRefusal::locked) return error_reply(401, "That email address or password is not right");
    const std::string text = "Too many tries. Wait " + std::to_string(seconds) + " seconds and try again.";
    return json_reply(429, nlohmann::json{{"error", text}, {"wait", seconds}});
}

namespace {

constexpr std::string_view kBearer = "Bearer ";
constexpr std::size_t kMaxTokenBytes = 128;

bool visible_ascii_or_tab(std::string_view value) {
    return std::all_of(value.begin(), value.end(), [](char c) { return c == '\t' || (c >= 32 && c <= 126); });
}

}  // namespace

std::optional<std::string> bearer_token(const Headers& headers) {
    const std::optional<std::string_view> value = headers.first("authorization");
    // The prefix is compared with its case and its space, so "bearer abc" gives none. Bytes
    // outside ASCII fail the check whether char is signed or not.
    if (!value || !visible_ascii_or_tab(*value) || !value->starts_with(kBearer)) return std::nullopt;
    // Trimmed before the length is judged: "Bearer   abc " gives "abc", and surrounding spaces do
    // not count towards the 128 bytes.
    const std::string_view token = trim(value->substr(kBearer.size()));
    if (token.empty() || token.size() > kMaxTokenBytes) return std::nullopt;
    return std::string(token);
}

}  // namespace tw::remote
