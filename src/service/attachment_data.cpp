/*
 * Fetches one attachment of a stored message by its index. The database gives the account, after
 * the scope check; account and message id then locate the file, whose bytes are searched for the
 * attachment.
 */
#include "service/attachment_data.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <variant>

#include "base/error.h"
#include "content/attachment_in_place.h"
#include "store/db/message_rows.h"
#include "store/message_files.h"

namespace tw::service {
namespace {

constexpr const char* kMessageGoneText = "That message is no longer available";
constexpr const char* kUnreadableText = "This message could not be read";

std::int64_t message_account(state::AppState& state, const AccountScope& scope, std::int64_t message_id) {
    // The lock lasts only until this function returns, so reading and parsing the message file do
    // not hold up the database.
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
    store::MessageBuffer file = store::read_message_buffer(state.data_dir, account_id, message_id);
    // No message has that many attachments.
    const auto position = static_cast<std::size_t>(std::min<std::uint64_t>(index, std::numeric_limits<std::size_t>::max()));
    // The index was capped, not just cast: with a 32-bit size_t, 4294967296 would become position
    // 0. The bytes are moved out, so file.bytes must not be used after this call.
    std::variant<content::AttachmentContent, content::AttachmentMiss> taken =
        content::take_attachment(std::move(file.bytes), file.offset, file.size, position);
    if (const auto* miss = std::get_if<content::AttachmentMiss>(&taken)) {
        throw Error(*miss == content::AttachmentMiss::unreadable ? kUnreadableText : kAttachmentNotFoundText);
    }
    return std::move(std::get<content::AttachmentContent>(taken));
}

}  // namespace tw::service
