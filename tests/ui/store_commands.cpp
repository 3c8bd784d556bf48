/*
 * Answers the front end's commands straight from a store database, so that a page can be tested
 * without the client's own command handlers. A handler takes the arguments as JSON and returns
 * JSON, which the wrapper in add_store_commands passes to the reply. Reading commands turn store
 * records into JSON, writing commands change rows and answer null, and a last group does nothing
 * but answer. Nothing is cached between calls, so a read sees what an earlier write on the same
 * connection left.
 */
#include "ui/store_commands.h"

#include <chrono>
#include <string>
#include <vector>

#include "base/error.h"
#include "records/account.h"
#include "records/codec.h"
#include "records/display.h"
#include "records/view.h"
#include "store/db/account_scope.h"
#include "store/db/accounts.h"
#include "store/db/folders.h"
#include "store/db/list_views.h"
#include "store/db/query.h"
#include "store/db/settings.h"
#include "store/search/full_text_search.h"

namespace tw::test {
namespace {

namespace db = store::db;
using nlohmann::json;

const db::AccountScope every_account = std::nullopt;

// The check is needed because get<std::int64_t>() would quietly turn 2.5 into 2. A missing key
// already throws in at().
std::int64_t integer(const json& args, const char* key) {
    const json& v = args.at(key);
    if (!v.is_number_integer()) throw Error(std::string("The argument ") + key + " is not a whole number");
    return v.get<std::int64_t>();
}

template <class T>
std::optional<T> optional_arg(const json& args, const char* key) {
    // A missing key and an explicit null both mean "not given"; a value of the wrong type still
    // throws.
    auto it = args.find(key);
    if (it == args.end() || it->is_null()) return std::nullopt;
    return it->get<T>();
}

std::vector<std::int64_t> ids(const json& args) { return args.at("ids").get<std::vector<std::int64_t>>(); }

// Works character by character, so the ampersands it adds are not escaped again: `a<b & c` becomes
// `a&lt;b &amp; c`.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// The numbers in the row reader follow the order of the SELECT list, so a new column belongs at
// its end or shifts those after it. Both joins are inner ones: a message without its folder or
// account gives no row and ends in the error below.
records::MessageDetail detail_of(db::Connection& connection, std::int64_t id) {
    auto detail = db::query_row(
        connection,
        "SELECT m.id, m.account_id, m.folder_id, f.role, m.subject, m.from_name, m.from_addr, a.display_name, "
        "a.email, m.date, m.preview, m.seen, m.flagged, m.draft FROM messages m JOIN folders f ON f.id = m.folder_id "
        "JOIN accounts a ON a.id = m.account_id WHERE m.id = ?1",
        {id}, [](const db::Row& row) {
            records::MessageDetail d;
            d.id = row.integer(0);
            d.account_id = row.integer(1);
            d.folder_id = row.integer(2);
            d.folder_role = row.text(3);
            d.subject = row.text(4);
            d.from = {{row.text(5), row.text(6)}};
            // The account itself is given as the single recipient.
            d.to = {{row.text(7), row.text(8)}};
            d.date = row.integer(9);
            // The body is made from the preview text and signed with the sender's name. Both are
            // escaped because they go into markup.
            d.html = "<p>" + escaped(row.text(10)) + "</p><p>Best regards,<br>" + escaped(row.text(5)) + "</p>";
            d.seen = row.boolean(11);
            d.flagged = row.boolean(12);
            d.draft = row.boolean(13);
            return d;
        });
    if (!detail) throw Error("That is not available");
    return *detail;
}

// `sql` with "{}" replaced by the ids, run once per chunk of ids.
void update_each(db::Connection& connection, const std::string& sql, const std::vector<std::int64_t>& list,
                 std::initializer_list<db::Value> params) {
    // The ids become part of the SQL text, which is possible because they are plain integers,
    // while `params` are bound anew for each chunk. The ids take no ?n number, so the statements
    // count their parameters from ?1.
    for (auto chunk : db::id_chunks(list)) db::execute(connection, db::filled(sql, db::joined_ids(chunk)), params, db::Caching::once);
}

using Handler = std::function<json(const json&)>;

}  // namespace

// The handlers keep a pointer to `connection`, so it has to outlive the registry's use of them.
void add_store_commands(shell::CommandRegistry& registry, db::Connection& connection) {
    auto add = [&registry](const char* name, Handler handler) {
        // When a handler throws, resolve() is not reached and the exception passes on to whoever
        // ran the command.
        registry.add(name, [handler](const json& args, shell::Reply reply) { reply.resolve(handler(args)); });
    };
    db::Connection* c = &connection;
    add("get_accounts", [c](const json&) { return records::to_value(db::list_accounts(*c)); });
    add("get_folders", [c](const json&) { return records::to_value(db::list_folders_with_counts(*c, std::nullopt)); });
    add("get_settings", [c](const json&) {
        json out = json::object();
        for (auto& [key, value] : db::query_list(*c, "SELECT key, value FROM settings", {}, [](const db::Row& row) {
                 return std::pair{row.text(0), row.text(1)};
             })) {
            out[key] = value;
        }
        return out;
    });
    add("set_setting", [c](const json& args) {
        // Both have to be JSON strings; a number or a boolean as the value throws instead of being
        // converted.
        db::upsert_setting(*c, args.at("key").get<std::string>(), args.at("value").get<std::string>());
        return json();
    });
    add("get_sync_status", [c](const json&) {
        json out = json::array();
        for (const auto& a : db::list_accounts(*c)) out.push_back({{"account_id", a.id}, {"state", "idle"}, {"text", ""}});
        return out;
    });
    add("list_messages", [c](const json& args) {
        auto view = records::read_value<records::View>(args.at("view"));
        records::MessagePage page;
        // Offset and limit cut only the rows. The counts below cover the whole view, so with limit
        // 25 a view of 80 messages still reports a total of 80.
        page.rows = db::list_view_page(*c, every_account, view, integer(args, "offset"), integer(args, "limit"));
        auto counts = db::view_counts(*c, every_account, view);
        page.total = counts.total;
        page.unread = counts.unread;
        return records::to_value(page);
    });
    add("view_position", [c](const json& args) {
        auto view = records::read_value<records::View>(args.at("view"));
        auto at = db::find_view_position(*c, every_account, view, optional_arg<std::int64_t>(args, "id"),
                                         optional_arg<std::string>(args, "field"), optional_arg<std::string>(args, "prefix"));
        // Answers a pair of position and message id, or null when nothing in the view matches.
        return at ? json::array({at->position, at->message_id}) : json();
    });
    add("search_messages", [c](const json& args) {
        return records::to_value(
            store::search::full_text_search(*c, every_account, args.at("query").get<std::string>(), integer(args, "limit")));
    });
    add("get_message", [c](const json& args) { return records::to_value(detail_of(*c, integer(args, "id"))); });
    add("set_flag", [c](const json& args) {
        const std::string flag = args.at("flag").get<std::string>();
        // A column name cannot be bound as a parameter, so the flag is pasted into the SQL. This
        // check has to come first, as it limits the text to two known columns.
        if (flag != "seen" && flag != "flagged") throw Error("Unknown flag " + flag);
        update_each(*c, "UPDATE messages SET " + flag + " = ?1 WHERE id IN ({})", ids(args), {args.at("value").get<bool>()});
        return json();
    });
    add("move_messages", [c](const json& args) {
        update_each(*c, "UPDATE messages SET folder_id = ?1 WHERE id IN ({})", ids(args), {integer(args, "folderId")});
        return json();
    });
    add("move_to_role", [c](const json& args) {
        // The inner SELECT runs for each message's own account, so when the ids come from two
        // accounts each message goes to the folder with that role in its own account.
        update_each(*c,
                    "UPDATE messages SET folder_id = (SELECT f.id FROM folders f WHERE f.account_id = messages.account_id "
                    "AND f.role = ?1) WHERE id IN ({})",
                    ids(args), {args.at("role").get<std::string>()});
        return json();
    });
    // Answered with null so that a page waiting for the reply can go on.
    for (const char* quiet : {"sync_now", "open_compose", "open_message_window", "open_external"}) {
        add(quiet, [](const json&) { return json(); });
    }
}

}  // namespace tw::test
