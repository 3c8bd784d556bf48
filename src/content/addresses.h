#pragma once
// Address lists: flattening parsed headers, writing them for display, and
// reading what the user typed into an address field. Never fails.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/address.h"

namespace tw::content {

// Appends name and address, both trimmed, unless both end up empty.
void push_address(std::vector<Address>& list, std::optional<std::string_view> name,
                  std::optional<std::string_view> addr);

// "addr", "Name <addr>" or "\"Name, with quotes\" <addr>", joined by ", ".
std::string format_address_list(const std::vector<Address>& list);

// The addresses typed into a To, Cc or Bcc field: pieces separated by
// commas, semicolons or line breaks outside quotes and angle brackets; a
// piece without an "@" address gives nothing.
std::vector<Address> parse_address_input(std::string_view text);

}  // namespace tw::content
