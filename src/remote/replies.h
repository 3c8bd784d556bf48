#pragma once
// The reply builders every route handler uses, and the session token of a
// request.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "remote/routes.h"

namespace tw::remote {

// The protocol's version, sent as `api`.
inline constexpr int kApiVersion = 1;

// {"api": 1, "name": "Tanglewick", "version": "0.1.0"}; login and resume add
// their keys to it (an object's keys are written in ascending byte order).
nlohmann::json hello_reply();

// 200 with hello_reply().
Reply handle_hello();

// `status` with `value` as compact JSON and content-type application/json.
Reply json_reply(unsigned status, const nlohmann::json& value);

// The answer's text when the Host's own work failed.
inline constexpr const char* kHostProblemText = "The Host hit a problem";

// `status` with {"error": text}.
Reply error_reply(unsigned status, std::string_view text);

enum class SignInRefusal { wrong, locked };

// locked: 429 {"error": "Too many tries. Wait {seconds} seconds and try
// again.", "wait": seconds}; wrong: 401 {"error": "That email address or
// password is not right"}.
Reply sign_in_failure_reply(SignInRefusal kind, std::uint64_t seconds);

// The session token of the first Authorization header: its value must be
// visible ASCII or tabs and begin with "Bearer " exactly; the rest, without
// surrounding white space, is the token when 1 to 128 bytes long. Else none.
std::optional<std::string> bearer_token(const Headers& headers);

}  // namespace tw::remote
