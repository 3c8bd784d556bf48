#pragma once
// The stored summary of one raw message: what parsing hands the mail store
// for a message row and its search row. Plain data, shared by the store and
// the content library; every text is valid UTF-8.
#include <cstdint>
#include <optional>
#include <string>

namespace tw::records {

struct ParsedMessage {
    std::string subject;
    std::string from_name;
    std::string from_addr;
    std::string to_text;
    std::string cc_text;
    std::string preview;
    std::string body;
    std::string attachment_names;
    std::optional<std::string> message_id;
    std::optional<std::string> in_reply_to;
    std::optional<std::string> refs;
    std::int64_t date = 0;
    bool has_attach = false;

    bool operator==(const ParsedMessage&) const = default;
};

}  // namespace tw::records
