// The two servers of an account as the IMAP and SMTP clients take them.
#include <string>

#include <gtest/gtest.h>

#include "records/server_endpoints.h"

namespace tw::records {
namespace {

Account account_with(std::string auth_type) {
    Account a;
    a.username = "me@example.org";
    a.auth_type = std::move(auth_type);
    a.imap_host = "imap.example.org";
    a.imap_port = 993;
    a.imap_security = "tls";
    a.smtp_host = "smtp.example.org";
    a.smtp_port = 587;
    a.smtp_security = "starttls";
    a.accept_invalid_certs = true;
    return a;
}

TEST(ServerEndpoints, TakeEachServersOwnSettingsAndTheSharedSignIn) {
    const Account account = account_with("password");
    const ServerEndpoint imap = imap_endpoint(account, SecretText("imap secret"));
    EXPECT_EQ(imap.host, "imap.example.org");
    EXPECT_EQ(imap.port, 993);
    EXPECT_EQ(imap.security, "tls");
    EXPECT_EQ(imap.user, "me@example.org");
    EXPECT_TRUE(imap.accept_invalid_certs);
    EXPECT_FALSE(imap.bearer_token);
    EXPECT_EQ(imap.secret.view(), "imap secret");

    const ServerEndpoint smtp = smtp_endpoint(account, SecretText("smtp secret"));
    EXPECT_EQ(smtp.host, "smtp.example.org");
    EXPECT_EQ(smtp.port, 587);
    EXPECT_EQ(smtp.security, "starttls");
    EXPECT_EQ(smtp.user, "me@example.org");
    EXPECT_EQ(smtp.secret.view(), "smtp secret");
}

TEST(ServerEndpoints, OnlyTheExactWordOauth2MakesTheSecretABearerToken) {
    for (const auto& [auth_type, bearer] : {std::pair{"oauth2", true}, std::pair{"OAuth2", false},
                                             std::pair{"password", false}, std::pair{"", false}}) {
        SCOPED_TRACE(auth_type);
        EXPECT_EQ(imap_endpoint(account_with(auth_type), SecretText("t")).bearer_token, bearer);
        EXPECT_EQ(smtp_endpoint(account_with(auth_type), SecretText("t")).bearer_token, bearer);
    }
}

}  // namespace
}  // namespace tw::records
