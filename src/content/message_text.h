#pragma once
// The texts of a parsed message's bodies. Never fails.
#include <optional>
#include <string>

#include "content/mime_message.h"

namespace tw::content {

// The text bodies joined by line feeds; an HTML body among them is turned
// into plain text. Empty when there is none.
std::string message_text(const MimeMessage& message);

// The text of the first HTML part of the HTML-body list.
std::optional<std::string> first_html_body(const MimeMessage& message);

}  // namespace tw::content
