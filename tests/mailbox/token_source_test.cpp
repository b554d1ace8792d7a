// Where an OAuth2 access token comes from: the browser once, then the
// refresh token kept in the keyring, a refused refresh handled as glp and
// the window each want it, and an unattended check that never asks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "mailbox/TokenSource.h"
#include "oauth/RedirectListener.h"
#include "tests/support/AnswerServer.h"
#include "tests/support/MemoryKeyring.h"

namespace glp {
namespace {

using test::AnswerServer;
using ::testing::HasSubstr;

// The sources from Make hold a pointer to secrets and a callback that captures this, so the
// fixture must stay in place and outlive them.
struct TokenSourceFixture {
    explicit TokenSourceFixture(std::vector<AnswerServer::Answer> answers, bool again)
        : server(std::move(answers)) {
        context.Settings.ClientId = "cid";
        context.Settings.AuthorizationUrl = "http://127.0.0.1:1/authorize";
        // Only the token address leads to the local server. The callback in Make returns a code by
        // itself, so nothing there contacts the authorization address.
        context.Settings.TokenUrl = server.Url();
        context.Key = {"pop.example", 995, "me"};
        context.AuthorizeAgainWhenRefused = again;
    }
    TOAuthTokenSource Make() {
        return TOAuthTokenSource(
            context, &secrets,
            [this](const std::string& url, TRedirectListener&, const std::string&) {
                // Each entry in urls is one time the browser would have opened, so the size of
                // urls counts authorizations.
                urls.push_back(url);
                return std::string("CODE");
            },
            [](const std::string&) {});
    }
    AnswerServer server;
    TOAuthContext context;
    test::MemoryKeyring secrets;
    std::vector<std::string> urls;
};

// The server's first answer serves the code exchange and its second the refresh. The second
// carries no new refresh token.
TEST(OAuthTokenSource, AuthorizesOnceKeepsTheRefreshTokenAndReusesTheAccessToken) {
    TokenSourceFixture f(
        {{"200 OK", R"({"access_token":"AT1","refresh_token":"RT1","expires_in":3600})"},
         {"200 OK", R"({"access_token":"AT2","expires_in":3600})"}},
        false);
    TOAuthTokenSource source = f.Make();
    EXPECT_EQ(source.AccessToken().Reveal(), "AT1");
    EXPECT_EQ(source.AccessToken().Reveal(), "AT1");  // still good: no request
    // One URL after two calls shows that the second call used the token already held.
    ASSERT_EQ(f.urls.size(), 1u);
    EXPECT_THAT(f.urls[0], HasSubstr("code_challenge_method=S256"));
    EXPECT_EQ(f.secrets.items["oauth2:me"], "RT1");
    EXPECT_EQ(f.secrets.items.count("password:me"), 0u);
    // The server refused AT1: a refresh, once.
    const std::optional<Secret> renewed = source.Renew();
    ASSERT_TRUE(renewed);
    EXPECT_EQ(renewed->Reveal(), "AT2");
    // A second Renew gives nothing instead of refreshing again, so a server that keeps refusing
    // tokens cannot cause an endless loop.
    EXPECT_FALSE(source.Renew());
    // Body 0 is the code exchange, so the refresh is body 1.
    EXPECT_THAT(f.server.Bodies()[1], HasSubstr("grant_type=refresh_token&refresh_token=RT1"));
}

TEST(OAuthTokenSource, ARefusedRefreshFailsInGlpAndAsksAgainInTheWindow) {
    for (const bool again : {false, true}) {
        SCOPED_TRACE(again ? "window" : "glp");
        TokenSourceFixture f({{"400 Bad Request", R"({"error":"invalid_grant"})"},
                              {"200 OK", R"({"access_token":"AT","refresh_token":"RT2"})"}},
                             again);
        // A refresh token already in the keyring makes AccessToken try a refresh before any
        // authorization. That refresh meets the scripted invalid_grant.
        f.secrets.items["oauth2:me"] = "RT-revoked";
        TOAuthTokenSource source = f.Make();
        if (again) {
            EXPECT_EQ(source.AccessToken().Reveal(), "AT");
            EXPECT_EQ(f.urls.size(), 1u);
            EXPECT_EQ(f.secrets.items["oauth2:me"], "RT2");
        } else {
            EXPECT_THAT([&] { source.AccessToken(); },
                        ::testing::ThrowsMessage<EOAuthError>(HasSubstr("lehnt die gespeicherte")));
            EXPECT_TRUE(f.urls.empty());
            // The refused token is removed from the keyring even though the call fails, so a later
            // run does not find it there.
            EXPECT_EQ(f.secrets.items.count("oauth2:me"), 0u);
        }
    }
}

// With an empty keyring there is nothing to refresh, so AccessToken goes straight to the
// authorization callback. UnattendedAuthorization throws there, naming the account, and nothing is
// stored.
TEST(OAuthTokenSource, AnUnattendedCheckNeverOpensTheBrowser) {
    TokenSourceFixture f({}, false);
    TOAuthTokenSource source(f.context, &f.secrets, UnattendedAuthorization("Work"),
                             [](const std::string&) {});
    EXPECT_THAT([&] { source.AccessToken(); },
                ::testing::ThrowsMessage<EOAuthAuthorizationNeeded>(HasSubstr("\"Work\"")));
    EXPECT_TRUE(f.secrets.items.empty());
}

}  // namespace
}  // namespace glp
