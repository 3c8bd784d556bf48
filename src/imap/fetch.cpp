#include "imap/fetch.h"

#include <array>

#include "base/ascii_text.h"
#include "imap/decimal.h"
#include "imap/errors.h"

namespace tw::imap {
namespace {

ImapError malformed(const std::string& what) {
    return ImapError(ImapFailure::protocol, "unreadable server response (malformed FETCH " + what + ")");
}

std::optional<int> month_number(std::string_view name) {
    static constexpr std::array<std::string_view, 12> months = {
        "JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    for (std::size_t i = 0; i < months.size(); ++i)
        if (ascii_iequals(name, months[i])) return static_cast<int>(i) + 1;
    return std::nullopt;
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The section name of a BODY item without a trailing partial "<origin>".
std::string item_name(const std::string& atom) {
    std::string name = ascii_uppercase(atom);
    if (!name.empty() && name.back() == '>') {
        const auto open = name.rfind('<');
        if (open != std::string::npos) name.erase(open);
    }
    return name;
}

std::optional<std::string> take_bytes(Value& value) {
    if (value.kind == Value::Kind::nil) return std::nullopt;
    if (value.kind != Value::Kind::string) throw malformed("body");
    return std::move(value.text);
}

void read_item(const std::string& name, Value& value, FetchedMessage& message) {
    if (name == "UID") {
        const auto uid = value.number();
        if (!uid) throw malformed("UID");
        message.uid = uid;
    } else if (name == "FLAGS") {
        if (!value.is_list()) throw malformed("FLAGS");
        std::vector<std::string> flags;
        for (const auto& flag : value.items)
            if (flag.kind == Value::Kind::atom) flags.push_back(flag.text);
        message.flags = std::move(flags);
    } else if (name == "RFC822.SIZE") {
        const auto size = decimal<std::uint64_t>(value.text);
        if (value.kind != Value::Kind::atom || !size) throw malformed("RFC822.SIZE");
        message.size = size;
    } else if (name == "INTERNALDATE") {
        if (value.kind == Value::Kind::string) message.internal_date = parse_internal_date(value.text);
    } else if (name == "BODY[]" || name == "RFC822") {
        message.body = take_bytes(value);
    } else if (name == "BODY[HEADER]" || name == "RFC822.HEADER") {
        message.header = take_bytes(value);
    }
}

}  // namespace

std::optional<std::int64_t> parse_internal_date(std::string_view text) {
    // dd-Mon-yyyy hh:mm:ss +zzzz, 26 characters with a space-padded day.
    if (text.size() == 25) return parse_internal_date(std::string(" ").append(text));
    if (text.size() != 26 || text[2] != '-' || text[6] != '-' || text[11] != ' ' ||
        text[14] != ':' || text[17] != ':' || text[20] != ' ' || (text[21] != '+' && text[21] != '-'))
        return std::nullopt;
    const std::string_view day_text = text[0] == ' ' ? text.substr(1, 1) : text.substr(0, 2);
    const auto day = decimal<int>(day_text), month = month_number(text.substr(3, 3));
    const auto year = decimal<int>(text.substr(7, 4)), hour = decimal<int>(text.substr(12, 2));
    const auto minute = decimal<int>(text.substr(15, 2)), second = decimal<int>(text.substr(18, 2));
    const auto zone_h = decimal<int>(text.substr(22, 2)), zone_m = decimal<int>(text.substr(24, 2));
    if (!day || !month || !year || !hour || !minute || !second || !zone_h || !zone_m) return std::nullopt;
    if (*day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60 || *zone_m > 59)
        return std::nullopt;
    const std::int64_t zone = (*zone_h * 3600 + *zone_m * 60) * (text[21] == '-' ? -1 : 1);
    const std::int64_t local = days_from_civil(*year, *month, *day) * 86400 + *hour * 3600 +
                               *minute * 60 + *second;
    return local - zone;
}

FetchedMessage read_fetch(Response&& response) {
    if (!response.is_data("FETCH") || !response.number || response.data.size() != 1 ||
        !response.data[0].is_list())
        throw malformed("response");
    FetchedMessage message;
    message.sequence = *response.number;
    auto& items = response.data[0].items;
    if (items.size() % 2 != 0) throw malformed("item list");
    for (std::size_t i = 0; i < items.size(); i += 2) {
        if (items[i].kind != Value::Kind::atom) throw malformed("item name");
        read_item(item_name(items[i].text), items[i + 1], message);
    }
    return message;
}

}  // namespace tw::imap
