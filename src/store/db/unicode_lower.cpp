#include "store/db/unicode_lower.h"

#include <glib.h>
#include <sqlite3.h>

#include <memory>

#include "base/error.h"
#include "store/db/connection.h"

namespace tw::store::db {
namespace {

struct GFreeDeleter {
    void operator()(gchar* text) const { g_free(text); }
};
using GText = std::unique_ptr<gchar, GFreeDeleter>;

void sql_unicode_lower(sqlite3_context* context, int, sqlite3_value** args) {
    if (sqlite3_value_type(args[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(args[0]));
    const int length = sqlite3_value_bytes(args[0]);
    if (text == nullptr) {
        sqlite3_result_error_nomem(context);
        return;
    }
    const std::string lowered = unicode_lower(std::string_view(text, static_cast<std::size_t>(length)));
    sqlite3_result_text64(context, lowered.data(), lowered.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

}  // namespace

std::string unicode_lower(std::string_view text) {
    const auto length = static_cast<gssize>(text.size());
    GText valid(g_utf8_make_valid(text.data(), length));
    GText lowered(g_utf8_strdown(valid.get(), -1));
    return std::string(lowered.get());
}

void register_unicode_lower(sqlite3* handle) {
    const std::string name(unicode_lower_function);
    if (sqlite3_create_function_v2(handle, name.c_str(), 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                   nullptr, sql_unicode_lower, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw Error(library_error(handle));
}

}  // namespace tw::store::db
