#pragma once
// Readable plain text of an HTML body, for search and previews: text in
// document order, line breaks at block boundaries and <br>, nothing from
// scripts, styles or the head. Never fails.
#include <string>
#include <string_view>

namespace tw::content {

std::string html_to_plain_text(std::string_view html);

}  // namespace tw::content
