// XOAUTH2 and OAUTHBEARER against the private Dovecot, whose oauth2 passdb
// asks the tests' authorization server about each token: a good token signs
// in, an expired or unknown one is refused with the server's status.
#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/SysUtils.h"
#include "pop3/IdPOP3.h"
#include "sasl/SaslOAuth.h"

namespace glp {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

// Tokens are issued and expired over HTTP with libcurl, then offered to the mail server by a POP3
// client. The fixture points the client at the server and logs the command lines it reports in
// sent. The first test builds each session step by step so that it can pass in its own
// TSaslBearer; the second leaves the whole sign-in to StartConnection and checks the log. A token
// has to be expired on the authorization server before the client presents it.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    // getenv returns null for an unset variable, and a std::string must not be built from null.
    return value ? value : "";
}

// libcurl may deliver one answer in several pieces, so each call appends. The data has no
// terminating zero, and returning a count other than the one received would abort the transfer.
size_t Append(char* data, size_t size, size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// GET on the tests' authorization server; the body of its answer.
std::string Get(const std::string& path) {
    std::string body;
    CURL* curl = curl_easy_init();
    const std::string url = Env("GLP_OAUTH_URL") + path;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    // EXPECT rather than ASSERT: ASSERT returns without a value, which a function returning a
    // string cannot do, and the handle below still has to be released.
    EXPECT_EQ(curl_easy_perform(curl), CURLE_OK) << url;
    curl_easy_cleanup(curl);
    return body;
}

class OAuthDovecot : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so no test connects without
        // settings.
        if (Env("GLP_OAUTH_URL").empty())
            GTEST_SKIP() << "no Dovecot settings in the environment (run through the fixture)";
        pop.Host = Env("GLP_DOVECOT_HOST");
        pop.Port = StrToInt(Env("GLP_DOVECOT_PORT"));
        pop.Username = Env("GLP_DOVECOT_USER");
        pop.Security = TSecurityChoice::None;
        pop.SignIn = TSignInChoice::OAuth2;
        pop.OnCommandSent = [this](const std::string& line) { sent.push_back(line); };
    }

    std::string NewAccessToken() {
        return nlohmann::json::parse(Get("/test/issue?user=" + pop.Username))["access_token"];
    }

    TIdPOP3 pop;
    std::vector<std::string> sent;
};

TEST_F(OAuthDovecot, GoodExpiredAndUnknownTokensWithBothMechanisms) {
    const std::string good = NewAccessToken();
    // A second token is needed because expiring the first would spoil the "good" case.
    const std::string expired = NewAccessToken();
    Get("/test/expire?token=" + expired);
    struct Case {
        const char* name;
        std::string token;
        bool accepted;
    };
    const Case cases[] = {
        {"good", good, true}, {"expired", expired, false}, {"unknown", "at-forged", false}};
    const int32_t messageCount = StrToInt(Env("GLP_DOVECOT_MESSAGE_COUNT"));
    // Two mechanisms times three tokens make six sessions, each with its own connection and its
    // own bearer.
    for (const auto kind : {TSaslBearer::TKind::XOAuth2, TSaslBearer::TKind::OAuthBearer}) {
        for (const Case& each : cases) {
            TSaslBearer bearer(kind, pop.Username, each.token);
            SCOPED_TRACE(std::string(each.name) + " " + std::string(bearer.Name()));
            // The qualified call runs the base class's connect instead of TIdPOP3's, which would
            // sign in by itself. The greeting and the capability query therefore have to follow by
            // hand, in this order.
            pop.TIdMessageClient::StartConnection();
            pop.AwaitReply({kPOP3ReplyOK});
            ASSERT_TRUE(pop.QueryCapabilities());
            EXPECT_THAT(pop.SaslMechanisms(), Contains(std::string(bearer.Name())));
            try {
                pop.Authenticate(bearer);
                EXPECT_TRUE(each.accepted) << "signed in";
                // A correct count shows that the session is really usable after the sign-in.
                EXPECT_EQ(pop.QueryCount(), messageCount);
            } catch (const EIdPOP3AuthFailed& e) {
                EXPECT_FALSE(each.accepted) << e.Message();
                EXPECT_EQ(e.ResponseCode, "AUTH");
                // Dovecot: "401" for XOAUTH2, "invalid_token" for OAUTHBEARER.
                EXPECT_THAT(bearer.FailureStatus(), ::testing::AnyOf("401", "invalid_token"));
            }
            // A refused token ends only the sign-in, so the connection is closed here before the
            // next pass opens a new one.
            pop.EndConnection();
        }
    }
}

TEST_F(OAuthDovecot, TheOAuth2ChoiceReportsTheStatusAndHidesTheToken) {
    const std::string expired = NewAccessToken();
    Get("/test/expire?token=" + expired);
    pop.AccessToken = expired;
    try {
        pop.StartConnection();
        ADD_FAILURE() << "signed in with an expired token";
    } catch (const EIdPOP3AuthFailed& e) {
        EXPECT_THAT(e.Message(), HasSubstr("(status invalid_token)"));
    }
    // The second masked line is the client's reply to the server's error challenge, which
    // OAUTHBEARER requires before the server sends its final refusal. The list is compared before
    // the next session adds to it.
    EXPECT_THAT(sent, ::testing::ElementsAre("CAPA", "AUTH OAUTHBEARER ****", "****", "QUIT"));
    // The same client object must be able to sign in after a failure once it has a new token.
    pop.AccessToken = NewAccessToken();
    pop.StartConnection();
    EXPECT_TRUE(pop.IsOpen());
    pop.EndConnection();
}

}  // namespace
}  // namespace glp
