/*
 * Builds the JSON objects that go into backup records and turns header and message objects back
 * into structs. The builders and the readers name the same keys separately, so a key changed on
 * one side must change on the other. Reading a header throws on a wrong kind, a wrong version or a
 * bad account, while bad folders and settings are skipped and bad message fields fall back to
 * defaults. The `app` and `made` entries are written but not read back here.
 */
#include "archive/backup_records.h"

#include <cstdio>
#include <ctime>
#include <type_traits>

#include "base/json_number.h"
#include "records/codec.h"

namespace tw::archive {
namespace {

using nlohmann::json;

// "+01:00", "-03:30", "+00:00".
std::string utc_offset_text(long offset_seconds) {
    // The sign is set aside first so that division and remainder work on a non-negative number:
    // -12600 gives 210 minutes, hence "-03:30".
    const char sign = offset_seconds < 0 ? '-' : '+';
    const long minutes = (offset_seconds < 0 ? -offset_seconds : offset_seconds) / 60;
    char text[48];
    std::snprintf(text, sizeof text, "%c%02ld:%02ld", sign, minutes / 60, minutes % 60);
    return text;
}

// "", ".5" written as ".500", ".000250", ".000000001".
std::string fraction_text(long nanoseconds) {
    if (nanoseconds == 0) return "";
    char text[48];
    // The coarsest unit is tried first, because a multiple of 1000000 also divides by 1000; in the
    // other order 500000000 would come out as ".500000".
    if (nanoseconds % 1000000 == 0)
        std::snprintf(text, sizeof text, ".%03ld", nanoseconds / 1000000);
    else if (nanoseconds % 1000 == 0)
        std::snprintf(text, sizeof text, ".%06ld", nanoseconds / 1000);
    else
        std::snprintf(text, sizeof text, ".%09ld", nanoseconds);
    return text;
}

template <class T>
T member_or(const json& object, const char* key, T fallback) {
    const auto it = object.find(key);
    if (it == object.end()) return fallback;
    // A bool is taken only from a JSON boolean, so a 1 gives the fallback instead of being
    // converted.
    if constexpr (std::is_same_v<T, bool>) {
        return it->is_boolean() ? it->template get<bool>() : fallback;
    } else {
        return json_integer<T>(*it).value_or(fallback);
    }
}

// The pointer refers into `object`, so it holds only while that object lives and is not changed;
// null means the key is absent.
const json* member_of(const json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::vector<records::Account> read_accounts(const json& header) {
    std::vector<records::Account> accounts;
    const json* list = member_of(header, "accounts");
    if (list == nullptr || !list->is_array()) return accounts;
    for (const json& element : *list) {
        // Turns the codec's ReadError into the BackupError that callers of read_backup_header are
        // told to expect.
        try {
            accounts.push_back(records::read_value<records::Account>(element));
        } catch (const records::ReadError&) {
            throw BackupError(BackupFault::damaged);
        }
    }
    return accounts;
}

std::vector<BackupFolder> read_folders(const json& header) {
    std::vector<BackupFolder> folders;
    const json* list = member_of(header, "folders");
    if (list == nullptr || !list->is_array()) return folders;
    for (const json& element : *list) {
        if (!element.is_object()) continue;
        const json* id = member_of(element, "id");
        const json* account = member_of(element, "account_id");
        const json* name = member_of(element, "name");
        if (id == nullptr || account == nullptr || name == nullptr || !name->is_string()) continue;
        // The optionals keep a refused value apart from a real 0, so a folder whose id is 0 is
        // still taken.
        const auto id_value = json_integer<std::int64_t>(*id);
        const auto account_value = json_integer<std::int64_t>(*account);
        if (!id_value || !account_value) continue;
        folders.push_back({*id_value, *account_value, name->get<std::string>()});
    }
    return folders;
}

std::map<std::string, std::string> read_settings(const json& header) {
    std::map<std::string, std::string> settings;
    const json* object = member_of(header, "settings");
    if (object == nullptr || !object->is_object()) return settings;
    for (const auto& [key, value] : object->items())
        if (value.is_string()) settings.emplace(key, value.get<std::string>());
    return settings;
}

}  // namespace

std::string rfc3339_local(std::chrono::system_clock::time_point when) {
    const auto since_epoch = when.time_since_epoch();
    // Rounding down keeps the remainder from 0 to under one second even before 1970: -0.5 s
    // becomes -1 s plus 500000000 ns, where a plain cast would give 0 s and a negative fraction.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
    const long nanoseconds =
        static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count());
    const std::time_t time = static_cast<std::time_t>(seconds.count());
    std::tm local{};
    localtime_r(&time, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    // The offset is the one localtime_r found for this very moment, so it follows summer time.
    return text + fraction_text(nanoseconds) + utc_offset_text(local.tm_gmtoff);
}

// The arrays and the settings object are created explicitly so that empty content is written as []
// and {}; a default json value would be null.
json backup_header_object(const BackupHeaderContent& content, const std::string& made) {
    json accounts = json::array();
    for (const auto& account : content.accounts) accounts.push_back(records::to_value(account));
    json folders = json::array();
    for (const auto& folder : content.folders)
        folders.push_back({{"account_id", folder.account_id}, {"id", folder.id}, {"name", folder.name}});
    json settings = json::object();
    for (const auto& [key, value] : content.settings) settings[key] = value;
    return {{"accounts", std::move(accounts)}, {"app", backup_app_version},  {"folders", std::move(folders)},
            {"made", made},                    {"settings", std::move(settings)}, {"version", backup_format_version}};
}

json backup_message_object(const BackupMessageInfo& message) {
    json object = {{"answered", message.answered},
                   {"date", message.date},
                   {"flagged", message.flagged},
                   {"seen", message.seen}};
    // Without a folder the key is left out, and read_backup_message then leaves `folder` empty
    // again.
    if (message.folder) object["folder"] = *message.folder;
    return object;
}

json backup_end_object(std::uint64_t messages) { return {{"messages", messages}}; }

BackupHeaderContent read_backup_header(const BackupRecord& record) {
    if (record.kind != static_cast<std::uint8_t>(BackupRecordKind::header) || !record.value.is_object())
        throw BackupError(BackupFault::not_a_backup);
    const json* version = member_of(record.value, "version");
    // An empty optional is unequal to any number, so a version that json_integer refuses fails the
    // same test as a 2.
    if (version == nullptr || json_integer<std::int64_t>(*version) != backup_format_version)
        throw BackupError(BackupFault::not_a_backup);
    return {read_accounts(record.value), read_folders(record.value), read_settings(record.value)};
}

BackupMessageInfo read_backup_message(const json& value) {
    BackupMessageInfo message;
    // A value that is not an object yields the struct's own defaults. The fallbacks below repeat
    // them, so change both together.
    if (!value.is_object()) return message;
    if (const json* folder = member_of(value, "folder")) message.folder = json_integer<std::int64_t>(*folder);
    message.date = member_or<std::int64_t>(value, "date", 0);
    message.seen = member_or(value, "seen", true);
    message.flagged = member_or(value, "flagged", false);
    message.answered = member_or(value, "answered", false);
    return message;
}

}  // namespace tw::archive
