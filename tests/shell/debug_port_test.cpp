// When the inspector is reachable, and on which port.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shell/case_name.h"
#include "shellkit/debug_port.h"

namespace tw::shell {
namespace {

struct PortCase {
    bool data_dir_set;
    std::optional<std::string> text;
    std::optional<std::uint16_t> port;
};

void PrintTo(const PortCase& c, std::ostream* os) {
    *os << (c.data_dir_set ? "with_data_dir_" : "without_data_dir_");
    tw::test::print_case_name(c.text ? "[" + *c.text + "]" : std::string("unset"), os);
}

class DebugPortTest : public ::testing::TestWithParam<PortCase> {};

TEST_P(DebugPortTest, ParsesOnlyPlainUnsignedSixteenBitNumbers) {
    const PortCase& c = GetParam();
    std::optional<std::string_view> text;
    if (c.text) text = *c.text;
    EXPECT_EQ(debug_port(c.data_dir_set, text), c.port) << (c.text ? *c.text : "<unset>");
}

INSTANTIATE_TEST_SUITE_P(
    Values, DebugPortTest,
    ::testing::Values(PortCase{true, "9222", 9222}, PortCase{true, "+9222", 9222}, PortCase{true, "0", 0},
                      PortCase{true, "65535", 65535}, PortCase{true, "009222", 9222},
                      PortCase{true, "65536", std::nullopt}, PortCase{true, "99999999999999999999", std::nullopt},
                      PortCase{true, "-1", std::nullopt}, PortCase{true, "+", std::nullopt},
                      PortCase{true, "-", std::nullopt}, PortCase{true, "", std::nullopt},
                      PortCase{true, " 9222", std::nullopt}, PortCase{true, "9222 ", std::nullopt},
                      PortCase{true, "++9222", std::nullopt}, PortCase{true, "92a2", std::nullopt},
                      PortCase{true, std::nullopt, std::nullopt}, PortCase{false, "9222", std::nullopt}));

}  // namespace
}  // namespace tw::shell
