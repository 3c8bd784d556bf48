#pragma once
// Compose preparation reading the mail store: message locations and
// accounts from the database, messages from their files, attachments
// staged in the data directory.
#include <filesystem>

#include "content/compose/prepare_compose.h"
#include "store/db/connection.h"

namespace tw::filing {

// The source over the connection and the data directory's message files
// and staging area; it must not outlive the connection. Cannot fail itself;
// its lookups throw the store's Error.
content::ComposeSource store_compose_source(store::db::Connection& connection,
                                            const std::filesystem::path& data_dir);

// prepare_compose over the store. Throws as prepare_compose; a message
// whose file is gone gives the message files' own text.
records::PreparedDraft prepare_compose(store::db::Connection& connection, const std::filesystem::path& data_dir,
                                       const content::ComposeRequest& request);

}  // namespace tw::filing
