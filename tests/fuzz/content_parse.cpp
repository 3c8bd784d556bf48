// Feeds arbitrary bytes to the message parser and everything that reads a
// parsed message: summary fields, display and quote rendering, attachments.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "content/attachments.h"
#include "content/html/render.h"
#include "content/message_fields.h"
#include "content/mime_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    (void)tw::content::parse_message_fields(raw, 1);
    if (const auto message = tw::content::parse_message(raw)) {
        (void)tw::content::render_message(*message, false);
        (void)tw::content::render_message(*message, true);
        (void)tw::content::message_attachments(*message);
        (void)tw::content::attachment_at(*message, 0);
    }
    return 0;
}
