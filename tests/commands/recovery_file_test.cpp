// The recovery key file's exact text.
#include <gtest/gtest.h>

#include "service/commands/recovery_file.h"

namespace tw::commands {
namespace {

// The date is passed in, so the text does not depend on the clock. tm_mon counts from 0 and
// tm_year from 1900, so 2 and 125 give March 2025; the day has no leading zero.
TEST(RecoveryFileTest, TheTextNamesTheDateInEnglishAndTheComputer) {
    std::tm date{};
    date.tm_mday = 5;
    date.tm_mon = 2;
    date.tm_year = 125;
    EXPECT_EQ(recovery_file_text("ABCD-EFGH-JKMN-PQRS-TVWX-YZ01-2345", date, "mailbox"),
              "Tanglewick recovery key\r\n"
              "\r\n"
              "    ABCD-EFGH-JKMN-PQRS-TVWX-YZ01-2345\r\n"
              "\r\n"
              "Made 5 March 2025 for the mail on mailbox.\r\n"
              "\r\n"
              "Tanglewick asks for this key if Linux is reinstalled or the drive moves to another computer, to "
              "unlock\r\n"
              "mail kept only on that computer. Mail on your email provider's servers can always be downloaded "
              "again.\r\n"
              "Keep it somewhere safe, away from the computer itself.\r\n");
}

TEST(RecoveryFileTest, TheComputerIsNamedByItsHostName) {
    char name[256] = {};
    // One byte less than the array is offered, so the last zero stays even if a long name is cut.
    ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
    // An empty host name falls back to "this computer".
    EXPECT_EQ(computer_name(), name[0] ? std::string(name) : "this computer");
}

}  // namespace
}  // namespace tw::commands
