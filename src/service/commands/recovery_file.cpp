#include "service/commands/recovery_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "base/error.h"

namespace tw::commands {
namespace {

constexpr std::array<const char*, 12> kMonths = {
    "January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November",
    "December"};

// The locale of the desktop may name months in another language.
std::string english_date(const std::tm& date) {
    const int month = date.tm_mon >= 0 && date.tm_mon < 12 ? date.tm_mon : 0;
    return std::to_string(date.tm_mday) + " " + kMonths[static_cast<std::size_t>(month)] + " " +
           std::to_string(date.tm_year + 1900);
}

[[noreturn]] void fail_with_errno() { throw Error(std::strerror(errno)); }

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

void write_private_file(const std::filesystem::path& path, std::string_view text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) fail_with_errno();
    auto close_and_fail = [fd] {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        fail_with_errno();
    };
    if (::fchmod(fd, 0600) != 0) close_and_fail();
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) close_and_fail();
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) fail_with_errno();
}

}  // namespace tw::commands
