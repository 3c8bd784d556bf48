// Which file the program's scheme answers for an address.
#include <gtest/gtest.h>

#include <string>

#include "shell/case_name.h"
#include "shellkit/asset_response.h"

namespace tw::shell {
namespace {

constexpr Asset kFiles[] = {
    {"index.html", "text/html; charset=utf-8", "<!doctype html>"},
    {"app.js", "text/javascript; charset=utf-8", "console.log(1)"},
    {"fonts/a b.woff2", "font/woff2", "woff"},
};

struct UriCase {
    std::string uri;
    int status;
    std::string body;  // for 200
};

void PrintTo(const UriCase& c, std::ostream* os) { tw::test::print_case_name(c.uri.substr(c.uri.find(':') + 3), os); }

class AssetUriTest : public ::testing::TestWithParam<UriCase> {};

TEST_P(AssetUriTest, AnswersTheRightFileOr404) {
    AssetResponse answer = respond_to_asset_uri(AssetBundle(kFiles), GetParam().uri);
    EXPECT_EQ(answer.status, GetParam().status) << GetParam().uri;
    if (GetParam().status == 200) {
        EXPECT_EQ(answer.body, GetParam().body) << GetParam().uri;
    } else {
        EXPECT_EQ(answer.mime, "text/plain; charset=utf-8");
        EXPECT_EQ(answer.body, "Not found");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Uris, AssetUriTest,
    ::testing::Values(UriCase{"tanglewick://app/index.html", 200, "<!doctype html>"},
                      UriCase{"tanglewick://app/index.html?view=unlock", 200, "<!doctype html>"},
                      UriCase{"tanglewick://app/index.html#top", 200, "<!doctype html>"},
                      UriCase{"tanglewick://app/", 200, "<!doctype html>"},
                      UriCase{"tanglewick://app", 200, "<!doctype html>"},
                      UriCase{"tanglewick://app/?view=compose", 200, "<!doctype html>"},
                      UriCase{"tanglewick://app/app.js?v=2", 200, "console.log(1)"},
                      UriCase{"tanglewick://app/fonts/a%20b.woff2", 200, "woff"},
                      UriCase{"tanglewick://app/missing.js", 404, ""},
                      UriCase{"tanglewick://app/app.js/", 404, ""},
                      UriCase{"tanglewick://app/../app.js", 404, ""},
                      UriCase{"tanglewick://app/%zz", 404, ""},
                      UriCase{"tanglewick://app/app.js%", 404, ""},
                      UriCase{"tanglewick://application/app.js", 404, ""},
                      UriCase{"tanglewick://other/app.js", 404, ""},
                      UriCase{"https://app/app.js", 404, ""}));

TEST(AssetUriTest, KeepsTheFilesType) {
    AssetResponse answer = respond_to_asset_uri(AssetBundle(kFiles), "tanglewick://app/app.js");
    EXPECT_EQ(answer.mime, "text/javascript; charset=utf-8");
}

TEST(ContentSecurityPolicyTest, LocksPagesToTheirOwnOrigin) {
    std::string policy(content_security_policy());
    for (const char* directive :
         {"default-src 'self'", "script-src 'self';", "style-src 'self' 'unsafe-inline'",
          "img-src 'self' data: blob: http: https:", "font-src 'self' data:", "connect-src 'self'",
          "object-src 'none'", "base-uri 'self'", "form-action 'none'"}) {
        EXPECT_NE(policy.find(directive), std::string::npos) << directive;
    }
    EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
}

}  // namespace
}  // namespace tw::shell
