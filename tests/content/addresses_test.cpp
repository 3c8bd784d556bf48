#include "content/addresses.h"

#include <gtest/gtest.h>

#include "content/message_headers.h"
#include "content/mime_message.h"

namespace tw::content {
namespace {

using List = std::vector<Address>;

TEST(FormatAddressList, Table) {
    const std::vector<std::pair<List, std::string>> cases{
        {{}, ""},
        {{{"", "a@x.org"}}, "a@x.org"},
        {{{"a@x.org", "a@x.org"}}, "a@x.org"},
        {{{"Ann Lee", "a@x.org"}}, "Ann Lee <a@x.org>"},
        {{{"Lee, Ann", "a@x.org"}}, "\"Lee, Ann\" <a@x.org>"},
        {{{"Ann \"The Boss\" Lee", "a@x.org"}}, "\"Ann 'The Boss' Lee\" <a@x.org>"},
        {{{"a<b", "a@x.org"}}, "\"a<b\" <a@x.org>"},
        {{{"Ann", "a@x.org"}, {"", "b@x.org"}}, "Ann <a@x.org>, b@x.org"},
    };
    for (const auto& [list, expected] : cases) EXPECT_EQ(format_address_list(list), expected);
}

TEST(ParseAddressInput, Table) {
    const std::vector<std::pair<std::string, List>> cases{
        {"\"Lee, Ann\" <ann@x.org>, bob@x.org; two words",
         {{"Lee, Ann", "ann@x.org"}, {"", "bob@x.org"}}},
        {"a@x.org b@x.org", {}},
        {"<solo@x.org>", {{"", "solo@x.org"}}},
        {"\"Line\nBreak\" <lb@x.org>", {{"LineBreak", "lb@x.org"}}},
        {"a@x.org\nb@x.org", {{"", "a@x.org"}, {"", "b@x.org"}}},
        {"<a,b@x.org>", {{"", "a,b@x.org"}}},
        {"Name <not-an-address>", {}},
        {"\"<q@x.org>\"", {{"", "q@x.org"}}},
        {",,;  ;", {}},
        {"dup@x.org, dup@x.org", {{"", "dup@x.org"}, {"", "dup@x.org"}}},
        {"Tab\tName <t@x.org>\r", {{"TabName", "t@x.org"}}},
        {"\"Ann\" <ann@x.org", {}},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(parse_address_input(input), expected) << input;
}

TEST(PushAddress, TrimsAndSkipsEmptyPairs) {
    List list;
    push_address(list, std::nullopt, std::nullopt);
    push_address(list, "  ", " \u00A0");
    push_address(list, " Ann ", std::nullopt);
    push_address(list, std::nullopt, " a@x.org\t");
    EXPECT_EQ(list, (List{{"Ann", ""}, {"", "a@x.org"}}));
}

TEST(AddressList, GroupsAreFlattenedAndTheirNamesDropped) {
    const auto message = parse_message(
        "From: x@y.z\r\nTo: Team: a@x.org, \"B\" <b@x.org>;, c@x.org\r\nCc: Empty:;\r\n\r\nbody");
    ASSERT_TRUE(message);
    EXPECT_EQ(address_list(*message, "To"), (List{{"", "a@x.org"}, {"B", "b@x.org"}, {"", "c@x.org"}}));
    EXPECT_EQ(address_list(*message, "Cc"), List{});
    EXPECT_EQ(address_list(*message, "Bcc"), List{});
}

}  // namespace
}  // namespace tw::content
