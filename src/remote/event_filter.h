#pragma once
// Which of the running client's events a remote viewer's session may see.
#include <nlohmann/json.hpp>

#include "remote/session_table.h"

namespace tw::remote {

// True when the event's payload concerns one of `accounts`: a payload whose
// `account_id` is a 64-bit integer concerns that account only; otherwise one
// whose `accounts` is an array concerns the 64-bit integers listed in it (an
// empty array none); any other payload (no object, neither key usable)
// names no account and concerns every session.
bool event_concerns_session(const nlohmann::ordered_json& payload, const AccountIds& accounts);

}  // namespace tw::remote
