#include "store/db/setting_rules.h"

#include <array>
#include <charconv>
#include <cstdint>

namespace tw::store::db {
namespace {

constexpr std::array<std::string_view, 3> remote_keys = {"remote_senders", "block_remote", "index_attachments"};
constexpr std::array<std::string_view, 6> desktop_only_keys = {"columns", "sort",       "layout",
                                                               "list_side", "list_stack", "reply_window"};
constexpr std::string_view archive_prefix = "archive_local_";

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& keys, std::string_view key) {
    for (const std::string_view candidate : keys)
        if (candidate == key) return true;
    return false;
}

// An optional sign, then at least one digit and nothing else, within 64 bits.
bool is_i64_decimal(std::string_view text) {
    const bool signed_text = !text.empty() && (text.front() == '+' || text.front() == '-');
    const std::string_view digits = signed_text ? text.substr(1) : text;
    if (digits.empty()) return false;
    for (const char c : digits)
        if (c < '0' || c > '9') return false;
    // from_chars takes a minus sign but not a plus sign.
    const std::string_view number = text.starts_with('+') ? digits : text;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    return error == std::errc() && end == number.data() + number.size();
}

}  // namespace

bool setting_key_writable(std::string_view key, SettingWriter writer) {
    if (one_of(remote_keys, key)) return true;
    if (writer == SettingWriter::remote) return false;
    if (one_of(desktop_only_keys, key)) return true;
    return key.starts_with(archive_prefix) && is_i64_decimal(key.substr(archive_prefix.size()));
}

bool setting_value_fits(std::string_view value) { return value.size() <= max_setting_value_bytes; }

}  // namespace tw::store::db
