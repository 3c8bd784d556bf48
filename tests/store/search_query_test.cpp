// Turning typed search text into a full-text query.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/search/match_query.h"

namespace tw::store::search {
namespace {

struct Case {
    std::string typed;
    std::string query;
};

TEST(MatchQuery, TypedTextBecomesQuotedTerms) {
    const std::vector<Case> cases = {
        {"", ""},
        {"   \t\n", ""},
        {"  \"\" \" ", ""},
        {"subject:\"   \"", ""},
        {"subject:", "\"subject:\"*"},
        {"subject:\"\"", "\"subject:\""},
        {"invoice 2023", "\"invoice\"* \"2023\"*"},
        {"from:billing subject:\"status report\"", "sender : \"billing\"* subject : \"status report\""},
        {"FROM:billing", "sender : \"billing\"*"},
        {"To:ann cc:bob", "recipients : \"ann\"* recipients : \"bob\"*"},
        {"body:x file:a.pdf filename:b attachment:c", "body : \"x\"* attachments : \"a.pdf\"* attachments : \"b\"* "
                                                      "attachments : \"c\"*"},
        {"size:big", "\"size:big\"*"},
        {"note:", "\"note:\"*"},
        {":from", "\":from\"*"},
        {"from:a:b", "sender : \"a:b\"*"},
        {"abc\"def ghi\"", "\"abc\"* \"def ghi\""},
        {"\"def ghi", "\"def ghi\""},
        {"from:\"Ann Example\"", "sender : \"Ann Example\""},
        {"\"  padded  \"", "\"padded\""},
        {"caf\u00e9\u3000bar\u00a0baz", "\"caf\u00e9\"* \"bar\"* \"baz\"*"},
        {"\"a\u2003b\"", "\"a\u2003b\""},
    };
    for (const Case& c : cases) EXPECT_EQ(build_match_query(c.typed), c.query) << c.typed;
}

TEST(MatchQuery, QueryOperatorsInTypedTextStayWords) {
    const std::vector<Case> cases = {
        {"a OR b", "\"a\"* \"OR\"* \"b\"*"},
        {"NEAR(a b)", "\"NEAR(a\"* \"b)\"*"},
        {"-x ^y *", "\"-x\"* \"^y\"* \"*\"*"},
        {"{subject}:x", "\"{subject}:x\"*"},
    };
    for (const Case& c : cases) EXPECT_EQ(build_match_query(c.typed), c.query) << c.typed;
}

}  // namespace
}  // namespace tw::store::search
