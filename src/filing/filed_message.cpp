#include "filing/filed_message.h"

#include <string>
#include <vector>

#include "base/unix_time.h"
#include "content/message_fields.h"
#include "records/op.h"
#include "store/db/message_rows.h"
#include "store/db/ops_queue.h"

namespace tw::filing {
namespace db = store::db;

namespace {

std::vector<std::string> append_flags(FiledAs as) {
    if (as == FiledAs::draft) return {"\\Draft", "\\Seen"};
    return {"\\Seen"};
}

}  // namespace

std::int64_t file_built_message(actions::MailChange& change, const records::FolderInfo& folder,
                                const content::BuiltMessage& message, FiledAs as) {
    db::NewMessage stored;
    stored.raw = message.raw;
    stored.account_id = folder.account_id;
    stored.folder_id = folder.id;
    stored.seen = true;
    stored.draft = as == FiledAs::draft;
    const std::int64_t id = db::insert_message(change.connection, change.data_dir, stored,
                                               content::parse_message_fields(stored.raw, unix_now()));
    db::queue_op(change.connection, folder.account_id,
                 records::Op{records::Op::Append{folder.path, id, append_flags(as), false}});
    return id;
}

}  // namespace tw::filing
