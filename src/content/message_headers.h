#pragma once
// Header values of a parsed message's top level. Where a header occurs more
// than once the last occurrence counts (GMime would merge or pick the
// first, so these read the raw headers). Never fails.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/address.h"
#include "content/mime_message.h"

namespace tw::content {

// The decoded Subject, untrimmed; nothing without a Subject header.
std::optional<std::string> header_subject(const MimeMessage& message);

// The addresses of an address header (From, To, Cc ...), groups flattened
// and their names dropped; empty without the header.
std::vector<Address> address_list(const MimeMessage& message, std::string_view header);

// The message identifiers of a header, in order, without angle brackets;
// empty without the header.
std::vector<std::string> header_ids(const MimeMessage& message, std::string_view header);

// Identifiers as a References value holds them, separated by spaces (without
// angle brackets, like those above); nothing for none.
std::optional<std::string> joined_ids(const std::vector<std::string>& ids);

// The first identifier of In-Reply-To.
std::optional<std::string> in_reply_to_id(const MimeMessage& message);

// The Message-ID in the same form as the identifiers above (the last one
// when the header holds several).
std::optional<std::string> message_id(const MimeMessage& message);

// The Date header as Unix seconds; nothing when missing or unreadable.
std::optional<std::int64_t> header_date(const MimeMessage& message);

}  // namespace tw::content
