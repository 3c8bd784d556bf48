/*
 * Composes the text of the recovery key file and supplies two things it mentions, the computer's
 * name and the date. recovery_file_text only formats its arguments, so the clock and the host name
 * are read in the two helpers below it.
 */
#include "service/commands/recovery_file.h"

#include <unistd.h>

#include <array>

namespace tw::commands {
namespace {

constexpr std::array<const char*, 12> kMonths = {
    "January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November",
    "December"};

// The locale of the desktop may name months in another language.
std::string english_date(const std::tm& date) {
    // tm_mon counts from 0, so 2 gives March; a value outside 0 to 11 becomes January instead of
    // indexing past the table.
    const int month = date.tm_mon >= 0 && date.tm_mon < 12 ? date.tm_mon : 0;
    // tm_year counts from 1900: day 5, month 2, year 125 gives "5 March 2025".
    return std::to_string(date.tm_mday) + " " + kMonths[static_cast<std::size_t>(month)] + " " +
           std::to_string(date.tm_year + 1900);
}

}  // namespace

std::string recovery_file_text(std::string_view key, const std::tm& date, std::string_view computer) {
    const char* end = "\r\n";
    std::string text;
    text += std::string("Tanglewick recovery key") + end + end;
    text += "    " + std::string(key) + end + end;
    text += "Made " + english_date(date) + " for the mail on " + std::string(computer) + "." + end + end;
    text += std::string("Tanglewick asks for this key if Linux is reinstalled or the drive moves to another "
                        "computer, to unlock") + end;
    text += std::string("mail kept only on that computer. Mail on your email provider's servers can always be "
                        "downloaded again.") + end;
    text += std::string("Keep it somewhere safe, away from the computer itself.") + end;
    return text;
}

std::string computer_name() {
    // One byte is held back from gethostname and stays zero, so a name cut to fit is still
    // terminated.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "this computer";
    return name;
}

std::tm local_date() {
    const std::time_t now = std::time(nullptr);
    std::tm date{};
    localtime_r(&now, &date);
    return date;
}

}  // namespace tw::commands
