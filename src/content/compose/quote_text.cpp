#include "content/compose/quote_text.h"

#include <ctime>

#include "base/ascii_text.h"
#include "base/white_space.h"
#include "content/text_util.h"

namespace tw::content {
namespace {

// Fixed English names: the user's locale must not change what is quoted.
constexpr const char* day_names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* month_names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string two_digits(int value) {
    std::string out = std::to_string(value);
    return out.size() < 2 ? "0" + out : out;
}

bool starts_with_prefix(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && ascii_lowercase(text.substr(0, prefix.size())) == prefix;
}

}  // namespace

std::string strip_subject_prefixes(std::string_view subject, const std::vector<std::string_view>& prefixes) {
    std::string_view text = trim(subject);
    bool removed = true;
    while (removed) {
        removed = false;
        for (std::string_view prefix : prefixes) {
            if (!starts_with_prefix(text, prefix)) continue;
            text = trim(text.substr(prefix.size()));
            removed = true;
            break;
        }
    }
    return std::string(text);
}

std::string quote_date(std::int64_t unix_seconds) {
    const auto seconds = static_cast<std::time_t>(unix_seconds);
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) return {};
    if (local.tm_wday < 0 || local.tm_wday > 6 || local.tm_mon < 0 || local.tm_mon > 11) return {};
    return std::string(day_names[local.tm_wday]) + ", " + std::to_string(local.tm_mday) + " " +
           month_names[local.tm_mon] + " " + std::to_string(static_cast<long long>(local.tm_year) + 1900) +
           " at " + two_digits(local.tm_hour) + ":" + two_digits(local.tm_min);
}

std::string forward_intro() {
    return "<div><br></div><div><br></div><div>---------- Forwarded message ----------</div><div>";
}

}  // namespace tw::content
