#pragma once
// A stretch of writes that only adds rows, such as storing a download
// batch. The connection normally clears every page it frees before the page
// goes back to the free list, so that nothing of a deleted message stays in
// the file. While rows are only added, the pages freed are the search
// index's segments as it merges them into new ones: what they hold is
// written again in the merged segment, and clearing them added a fifth to a
// download's page writes. Inside the scope freed pages are left as they
// are; deleted content on the pages written anyway is still cleared. At its
// end the connection's earlier setting is back, so that what a deletion
// frees is cleared as before. Not for writes that delete the user's data.
#include <string>

#include "store/db/connection.h"

namespace tw::store::db {

class AddingOnly {
public:
    // Throws Error when the setting cannot be read or changed.
    explicit AddingOnly(Connection& connection);
    AddingOnly(const AddingOnly&) = delete;
    AddingOnly& operator=(const AddingOnly&) = delete;
    // Puts the earlier setting back; a failure there is only logged.
    ~AddingOnly();

private:
    Connection& connection_;
    std::string earlier_;
};

}  // namespace tw::store::db
