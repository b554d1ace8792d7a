// The OAuth2 core without a provider: PKCE against RFC 7636's example, the
// authorization URL, the redirect (listener and pasted), which endpoints
// may be used, and the token requests against a one-answer HTTP server.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "oauth/Authorization.h"
#include "oauth/OAuthError.h"
#include "oauth/Pkce.h"
#include "oauth/Providers.h"
#include "oauth/RedirectListener.h"
#include "oauth/TokenClient.h"
#include "tests/support/AnswerServer.h"

namespace glp {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Connects to 127.0.0.1:port, sends request, returns all it got back.
std::string Exchange(uint16_t port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return {};
    }
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string reply;
    char buffer[4096];
    // recv gives 0 once the listener closes the connection, so Exchange returns only after its
    // request has been dealt with. Calls made one after another in a thread therefore reach the
    // listener in that order.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, n);
    ::close(fd);
    return reply;
}

using test::AnswerServer;
using OneAnswerServer = AnswerServer;

TEST(Pkce, Rfc7636AppendixB) {
    EXPECT_EQ(CodeChallengeS256("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    const std::string verifier = MakeCodeVerifier();
    // 43 characters is the shortest verifier RFC 7636 allows; a shorter one may be refused by the
    // provider.
    EXPECT_EQ(verifier.size(), 43u);
    EXPECT_EQ(verifier.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    // A constant verifier would pass the length and alphabet checks above, so two calls must also
    // differ.
    EXPECT_NE(verifier, MakeCodeVerifier());
}

TEST(OAuthProviders, TableAndTypedInSettings) {
    TOAuthSettings microsoft;
    microsoft.Provider = "Microsoft";
    microsoft.ClientId = "cid";
    // Only the provider name and client ID are filled in; the token URL and scope checked below
    // have to come from the provider table.
    const TOAuthSettings done = CompleteOAuthSettings(microsoft);
    EXPECT_EQ(done.TokenUrl, "https://login.microsoftonline.com/common/oauth2/v2.0/token");
    EXPECT_EQ(done.Scope, "https://outlook.office.com/POP.AccessAsUser.All offline_access");
    EXPECT_EQ(FindOAuthProvider("google")->Host, "pop.gmail.com");
    EXPECT_EQ(FindOAuthProvider("google")->Port, 995);

    // Without a provider name the endpoints must be typed in. The authorization URL is there but
    // the token URL is not, and the message has to name the missing one.
    TOAuthSettings other;
    other.ClientId = "cid";
    other.AuthorizationUrl = "http://127.0.0.1:1/authorize";
    EXPECT_THAT([&] { CompleteOAuthSettings(other); },
                ::testing::ThrowsMessage<EOAuthError>(HasSubstr("Token")));
    other.Provider = "yahoo";
    EXPECT_THROW(CompleteOAuthSettings(other), EOAuthError);
}

// The endpoint already has a query, so the parameters are joined with "&" and not a second "?".
// The "&" in the state must become %26: sent bare, it would cut the state to "st" and the
// comparison on return would fail. Spaces become %20, not "+".
TEST(OAuthAuthorization, UrlCarriesEveryParameterEncoded) {
    TAuthorizationRequest request{"https://id.example/auth?tenant=x",
                                  "my client",
                                  "http://127.0.0.1:4711/",
                                  "https://mail.google.com/ offline",
                                  "st&te",
                                  "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"};
    EXPECT_EQ(AuthorizationUrlOf(request),
              "https://id.example/auth?tenant=x&response_type=code&client_id=my%20client"
              "&redirect_uri=http%3A%2F%2F127.0.0.1%3A4711%2F"
              "&scope=https%3A%2F%2Fmail.google.com%2F%20offline&state=st%26te"
              "&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"
              "&code_challenge_method=S256");
}

TEST(OAuthAuthorization, RedirectsAreCheckedStateFirst) {
    const std::string uri = "http://127.0.0.1:4711/";
    // The query is decoded as a form: %2F gives "/" and "+" gives a space. With no redirect URI
    // passed, a bare request target is enough, which is the form a listener sees.
    EXPECT_EQ(CodeFromRedirect("/?code=a%2Fb+c&state=S", "S"), "a/b c");
    // A pasted address may carry blanks, a line break and a fragment, and its parameters may come
    // in either order. None of this may end up in the code.
    EXPECT_EQ(CodeFromRedirect("  http://127.0.0.1:4711/?state=S&code=c#frag\n", "S", uri), "c");
    // With no path before the "?", the address still counts as the redirect URI that ends in "/".
    EXPECT_EQ(CodeFromRedirect("http://127.0.0.1:4711?state=S&code=c", "S", uri), "c");
    struct Case {
        const char* target;
        const char* message;
    };
    // An error with the wrong state is reported as a wrong state, not as a denial, so a stray
    // redirect cannot pass for the provider's refusal. Port 47111 begins with the digits of 4711:
    // comparing the address as a mere text prefix would let it through.
    const Case refused[] = {
        {"/?code=c&state=T", kOAuthWrongState},
        {"/?code=c", kOAuthWrongState},
        {"/?error=access_denied&state=T", kOAuthWrongState},
        {"/?error=access_denied&state=S", "OAuth2: Autorisierung abgelehnt (access_denied)"},
        {"/?state=S", kOAuthNoCode},
        {"/?state=S&code=", kOAuthNoCode},
        {"http://127.0.0.1:4712/?state=S&code=c", "nicht die Weiterleitung"},
        {"http://127.0.0.1:47111/?state=S&code=c", "nicht die Weiterleitung"},
        {"http://evil.example/?state=S&code=c", "nicht die Weiterleitung"},
    };
    for (const Case& each : refused) {
        SCOPED_TRACE(each.target);
        EXPECT_THAT([&] { CodeFromRedirect(each.target, "S", uri); },
                    ::testing::ThrowsMessage<EOAuthError>(HasSubstr(each.message)));
    }
}

TEST(OAuthRedirectListener, AnswersTheRedirectAndPassesOverOtherRequests) {
    TRedirectListener listener;
    EXPECT_EQ(listener.RedirectUri(), "http://127.0.0.1:" + std::to_string(listener.Port()) + "/");
    std::string favicon, silent, oversized, redirect;
    // AwaitCode blocks the main thread, so the requests come from a second one. The matching
    // redirect goes last; the two before it must leave the wait running.
    std::thread browser([&] {
        favicon = Exchange(listener.Port(), "GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n");
        // The filler alone is as long as the limit, so the request as a whole exceeds it.
        oversized =
            Exchange(listener.Port(),
                     "GET /?" + std::string(kMaxRedirectRequestBytes, 'a') + " HTTP/1.1\r\n\r\n");
        redirect = Exchange(listener.Port(), "GET /?code=C0DE&state=S HTTP/1.1\r\nHost: x\r\n\r\n");
    });
    EXPECT_EQ(listener.AwaitCode("S", 10000), "C0DE");
    // The replies are written by the browser thread and may be read only after the join.
    browser.join();
    EXPECT_THAT(favicon, HasSubstr("404"));
    // Only a success page is ruled out here; an empty reply from a dropped connection passes as
    // well.
    EXPECT_THAT(oversized, Not(HasSubstr("200 OK")));
    EXPECT_THAT(redirect, HasSubstr("200 OK"));
    EXPECT_THAT(redirect, HasSubstr("You can close this tab"));
}

TEST(OAuthRedirectListener, PassesOverAWrongStateEndsOnADenialAndTimesOut) {
    TRedirectListener listener;
    std::string forged, denied;
    std::thread browser([&] {
        // The wrong state is answered with 400 but does not end the wait. If it did, the exception
        // below would not name access_denied, which comes only with the second request.
        forged = Exchange(listener.Port(), "GET /?code=C&state=forged HTTP/1.1\r\n\r\n");
        denied = Exchange(listener.Port(), "GET /?error=access_denied&state=S HTTP/1.1\r\n\r\n");
    });
    EXPECT_THAT([&] { listener.AwaitCode("S", 10000); },
                ::testing::ThrowsMessage<EOAuthError>(HasSubstr("access_denied")));
    browser.join();
    EXPECT_THAT(forged, HasSubstr("400"));
    EXPECT_THAT(denied, HasSubstr("400"));
    // Declined at the provider: the page does not blame the program.
    EXPECT_THAT(denied, HasSubstr("not completed at your mail provider"));
    EXPECT_THAT(denied, Not(HasSubstr("did not accept")));

    // The same listener can wait again after a failed wait. Nobody connects this time, so the
    // limit of 50 runs out.
    EXPECT_THAT([&] { listener.AwaitCode("S", 50); },
                ::testing::ThrowsMessage<EOAuthError>(HasSubstr("Zeitüberschreitung")));
    // With a limit of 0 and a callback that returns false, both reasons to stop hold at once; the
    // cancellation is the one that must be reported.
    EXPECT_THAT([&] { listener.AwaitCode("S", 0, [] { return false; }); },
                ::testing::ThrowsMessage<EOAuthError>(HasSubstr("abgebrochen")));
}

// Any local process can talk to the port: idle connections, a request that
// comes in pieces and one with another state are served side by side, and
// the wait goes on asking keepWaiting (the window stays alive) meanwhile.
TEST(OAuthRedirectListener, ServesConnectionsSideBySideUntilTheMatchingRedirect) {
    TRedirectListener listener;
    // Unlike Exchange, this returns with the connection open, and the caller has to close it. It
    // needs no second thread: the system completes a connect to a listening socket before the
    // listener accepts it.
    const auto connectTo = [&listener] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(listener.Port());
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    };
    const auto readAll = [](int fd) {
        std::string reply;
        char buffer[4096];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, n);
        ::close(fd);
        return reply;
    };
    std::vector<int> idle;
    // These connect first and send nothing. A listener that read one connection to its end before
    // taking the next would be stuck here until the timeout.
    for (int i = 0; i < 20; ++i) idle.push_back(connectTo());
    const int browser = connectTo();
    // The cut falls inside the name "state", so a listener that parsed what it had so far would
    // find no matching state.
    const std::string firstHalf = "GET /?code=C0DE&sta";
    ::send(browser, firstHalf.data(), firstHalf.size(), MSG_NOSIGNAL);
    const int stray = connectTo();
    const std::string forged = "GET /?code=X&state=forged HTTP/1.1\r\n\r\n";
    ::send(stray, forged.data(), forged.size(), MSG_NOSIGNAL);

    int asked = 0;
    // The rest of the request is sent from the callback alone, so the code can arrive only if
    // AwaitCode calls it while a request is half read. The counter keeps the rest from being sent
    // twice.
    const std::string code = listener.AwaitCode("S", 10000, [&] {
        // The browser's request is still being read: its rest arrives now.
        if (++asked == 1) {
            const std::string rest = "te=S HTTP/1.1\r\nHost: x\r\n\r\n";
            ::send(browser, rest.data(), rest.size(), MSG_NOSIGNAL);
        }
        return true;
    });
    EXPECT_EQ(code, "C0DE");
    EXPECT_GE(asked, 1);
    // The replies wait in the socket buffers, so they can be read after AwaitCode has returned.
    // readAll also closes the descriptor.
    EXPECT_THAT(readAll(browser), HasSubstr("You can close this tab"));
    EXPECT_THAT(readAll(stray), HasSubstr("400"));
    for (const int fd : idle) ::close(fd);
}

// The request line of whatever connected, as the listener reads it.
TEST(OAuthRedirectListener, RequestLines) {
    using Kind = TRedirectRequest::TKind;
    struct Case {
        const char* head;
        Kind kind;
        const char* target;
    };
    // A request without a query keeps its target, while a malformed one leaves it empty. POST is
    // malformed even with a code in its query, and so is a GET line without the HTTP version. The
    // empty head stands for a connection that sent nothing.
    const Case cases[] = {
        {"GET /?code=c&state=S HTTP/1.1\r\nHost: x\r\n\r\n", Kind::Redirect, "/?code=c&state=S"},
        {"GET /favicon.ico HTTP/1.1\r\n\r\n", Kind::NoQuery, "/favicon.ico"},
        {"POST /?code=c HTTP/1.1\r\n\r\n", Kind::Malformed, ""},
        {"GET /?code=c\r\n\r\n", Kind::Malformed, ""},
        {"GET\r\n\r\n", Kind::Malformed, ""},
        {"", Kind::Malformed, ""},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.head);
        const TRedirectRequest request = ParseRedirectRequest(each.head);
        EXPECT_EQ(request.Kind, each.kind);
        EXPECT_EQ(request.Target, each.target);
    }
}

TEST(OAuthTokens, OnlyHttpsOrLoopbackEndpoints) {
    // Plain http is accepted for literal loopback addresses, the whole 127 block and IPv6 ::1, and
    // the scheme is matched ignoring case.
    for (const char* good : {"https://oauth2.googleapis.com/token", "http://127.0.0.1:8080/token",
                             "http://127.3.4.5/t", "http://[::1]:80/t", "HTTPS://x.example"}) {
        SCOPED_TRACE(good);
        EXPECT_NO_THROW(CheckEndpointUrl(good));
    }
    // "localhost" is refused because a name depends on the resolver. Two others only look like
    // loopback: in one the address begins a longer host name, in the other it is the user part
    // before "@". Loopback does not excuse ftp either.
    for (const char* bad :
         {"http://example.com/token", "http://localhost/token", "http://127.0.0.1.evil.example/t",
          "http://127.0.0.1@evil.example/t", "ftp://127.0.0.1/", "http://[::2]/t", "token"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(CheckEndpointUrl(bad), EOAuthError);
    }
    TTokenEndpoint endpoint{"http://192.0.2.1/token", "cid", "", "", 1};
    EXPECT_THAT([&] { RefreshAccessToken(endpoint, "RT"); },
                ::testing::ThrowsMessage<EOAuthError>(HasSubstr("https://")));
}

TEST(OAuthTokens, ExchangeSendsTheVerifierAndReadsTheTokens) {
    // Members the client has no use for, here a nested object with an array, must not upset the
    // parsing.
    OneAnswerServer server("200 OK",
                           R"({"access_token":"AT","token_type":"Bearer","expires_in":3599,)"
                           R"("refresh_token":"RT","scope":"a b","extra":{"nested":[1,2]}})");
    TTokenEndpoint endpoint{server.Url(), "my client", "pub secret", "", 10};
    const TTokens tokens = ExchangeCode(endpoint, "C/1", "VER", "http://127.0.0.1:9/");
    EXPECT_EQ(tokens.AccessToken, "AT");
    EXPECT_EQ(tokens.RefreshToken, "RT");
    EXPECT_EQ(tokens.ExpiresInSeconds, 3599);
    EXPECT_EQ(server.Body(),
              "grant_type=authorization_code&code=C%2F1&code_verifier=VER"
              "&redirect_uri=http%3A%2F%2F127.0.0.1%3A9%2F&client_id=my%20client"
              "&client_secret=pub%20secret");
}

TEST(OAuthTokens, RefreshKeepsTheOldRefreshTokenWhenNoneComes) {
    OneAnswerServer server("200 OK", R"({"access_token":"AT2","expires_in":60})");
    const TTokens tokens = RefreshAccessToken({server.Url(), "cid", "", "", 10}, "RT");
    EXPECT_EQ(tokens.AccessToken, "AT2");
    EXPECT_EQ(tokens.RefreshToken, "RT");
    // An empty client secret leaves the whole parameter out, where the exchange above sends
    // client_secret.
    EXPECT_EQ(server.Body(), "grant_type=refresh_token&refresh_token=RT&client_id=cid");
}

TEST(OAuthTokens, AWindowCanAbandonARequest) {
    OneAnswerServer server("200 OK", R"({"access_token":"AT"})");
    TTokenEndpoint endpoint{server.Url(), "cid", "", "", 10};
    int asked = 0;
    // The first call already gives 1 < 1, which is false, so the request is abandoned the first
    // time it asks. The server has a good answer ready, so the error can come only from the
    // callback.
    endpoint.KeepWaiting = [&asked] { return ++asked < 1; };
    EXPECT_THAT([&] { RefreshAccessToken(endpoint, "RT"); },
                ::testing::ThrowsMessage<EOAuthError>(HasSubstr("abgebrochen")));
    EXPECT_GE(asked, 1);
}

TEST(OAuthTokens, RefusalsAndBadAnswers) {
    struct Case {
        const char* name;
        const char* status;
        std::string body;
        bool grantRefused;
        const char* message;
    };
    // Only invalid_grant counts as a refused grant; invalid_client comes with an error code too
    // but stays an ordinary error. The last body is one byte over the limit and gets another
    // message than the answers that cannot be used.
    const Case cases[] = {
        {"invalid_grant", "400 Bad Request", R"({"error":"invalid_grant"})", true,
         "lehnt ab (invalid_grant)"},
        {"other error", "401 Unauthorized", R"({"error":"invalid_client"})", false,
         "lehnt ab (invalid_client)"},
        {"error without JSON", "500 Oops", "<html>", false, "unerwartete Antwort"},
        {"no access token", "200 OK", R"({"refresh_token":"RT"})", false, "unerwartete Antwort"},
        {"not an object", "200 OK", R"(["AT"])", false, "unerwartete Antwort"},
        {"too large", "200 OK", std::string(kMaxTokenResponseBytes + 1, ' '), false,
         "fehlgeschlagen"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        OneAnswerServer server(each.status, each.body);
        try {
            RefreshAccessToken({server.Url(), "cid", "", "", 10}, "SECRET-RT");
            // Reached when the call returns normally; without it a case that raises no error would
            // pass unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const EOAuthGrantRefused& e) {
            // Which handler runs is part of the check: a case that lands in the wrong one fails on
            // grantRefused.
            EXPECT_TRUE(each.grantRefused);
            EXPECT_THAT(e.Message(), HasSubstr(each.message));
        } catch (const EOAuthError& e) {
            EXPECT_FALSE(each.grantRefused);
            EXPECT_THAT(e.Message(), HasSubstr(each.message));
            EXPECT_THAT(e.Message(), Not(HasSubstr("SECRET-RT")));
        }
    }
}

}  // namespace
}  // namespace glp
