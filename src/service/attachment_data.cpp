#include "service/attachment_data.h"

#include <limits>
#include <optional>

#include "base/error.h"
#include "content/attachments.h"
#include "content/mime_message.h"
#include "store/db/message_rows.h"
#include "store/message_files.h"

namespace tw::service {
namespace {

constexpr const char* kMessageGoneText = "That message is no longer available";
constexpr const char* kUnreadableText = "This message could not be read";

std::int64_t message_account(state::AppState& state, const AccountScope& scope, std::int64_t message_id) {
    auto db = state.db.lock();
    check_messages_scope(scope, *db, {message_id});
    const std::optional<store::db::MessageLocation> location = store::db::get_message_location(*db, message_id);
    if (!location) throw Error(kMessageGoneText);
    return location->account_id;
}

}  // namespace

content::AttachmentContent attachment_data(state::AppState& state, const AccountScope& scope, std::int64_t message_id,
                                           std::uint64_t index) {
    const std::int64_t account_id = message_account(state, scope, message_id);
    const std::string raw = store::read_message_file(state.data_dir, account_id, message_id);
    const std::optional<content::MimeMessage> message = content::parse_message(raw);
    if (!message) throw Error(kUnreadableText);
    if (index > std::numeric_limits<std::size_t>::max()) throw Error(kAttachmentNotFoundText);
    std::optional<content::AttachmentContent> attachment =
        content::attachment_at(*message, static_cast<std::size_t>(index));
    if (!attachment) throw Error(kAttachmentNotFoundText);
    return std::move(*attachment);
}

}  // namespace tw::service
