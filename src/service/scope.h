#pragma once
// The account scope of every operation and its checks: the desktop page
// sees every account (no scope), a remote session only its own accounts (a
// list, possibly empty). Whatever lies outside answers kNotAvailableText,
// so that a remote caller cannot even learn that it exists.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "records/view.h"
#include "store/db/account_scope.h"
#include "store/db/connection.h"

namespace tw::service {

using AccountScope = store::db::AccountScope;
using store::db::account_scope_sql;

inline constexpr const char* kNotAvailableText = "That is not available";
inline constexpr const char* kTooManyText = "That is too many messages to change at once";
inline constexpr const char* kRemoteAccountChangeText =
    "Accounts can only be changed on the computer that keeps the mail";

// The most message ids one request may change.
inline constexpr std::size_t kMaxBatch = 100000;
// The most ids one scope query carries.
inline constexpr std::size_t kScopeChunk = 5000;

// True when the scope is absent or lists the account.
bool in_scope(const AccountScope& scope, std::int64_t account_id);

// Throws Error kNotAvailableText when the account is outside the scope.
void check_account_scope(const AccountScope& scope, std::int64_t account_id);

// A view naming an account outside the scope is refused; a view over all
// accounts passes (its queries are limited to the scope).
void check_view_scope(const AccountScope& scope, const records::View& view);

// The folder's account must be in scope. A missing folder passes without a
// scope (the operation reports it) and is refused with one. Throws Error.
void check_folder_scope(const AccountScope& scope, store::db::Connection& connection, std::int64_t folder_id);

// Every message must belong to an account in scope; ids of no message pass.
// Checked kScopeChunk ids per query, in order. Throws Error.
void check_messages_scope(const AccountScope& scope, store::db::Connection& connection,
                          const std::vector<std::int64_t>& message_ids);

// Throws Error kTooManyText above kMaxBatch ids.
void check_batch_size(std::size_t count);

// Any scope, even an empty one, is a remote caller: throws Error
// kRemoteAccountChangeText.
void refuse_remote_account_change(const AccountScope& scope);

}  // namespace tw::service
