#include "store/db/adding_only.h"

#include <cstdint>

#include "base/error.h"
#include "store/db/query.h"

namespace tw::store::db {
namespace {

// The setting as the library reports it (0, 1 or 2) in the words it
// accepts back: a number 2 would read as plain "on".
std::string setting_name(std::int64_t value) {
    switch (value) {
        case 0:
            return "OFF";
        case 2:
            return "FAST";
        default:
            return "ON";
    }
}

}  // namespace

AddingOnly::AddingOnly(Connection& connection)
    : connection_(connection),
      earlier_(setting_name(query_one(connection, "PRAGMA secure_delete", {}, read_integer, Caching::once))) {
    // A connection that clears nothing keeps clearing nothing.
    if (earlier_ != "OFF") connection_.execute_batch("PRAGMA secure_delete = FAST");
}

AddingOnly::~AddingOnly() {
    try {
        connection_.execute_batch("PRAGMA secure_delete = " + earlier_);
    } catch (const Error& error) {
        log_diagnostic(std::string("could not restore how freed pages are cleared: ") + error.message());
    }
}

}  // namespace tw::store::db
