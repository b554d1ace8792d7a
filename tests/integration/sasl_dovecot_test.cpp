// SASL sign-in against the private Dovecot: each mechanism with the right
// and a wrong password, and Automatic's choice of the strongest one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/SysUtils.h"
#include "pop3/IdPOP3.h"
#include "sasl/SaslCramMd5.h"
#include "sasl/SaslPlain.h"
#include "sasl/SaslScram.h"

namespace glp {
namespace {

using ::testing::Contains;

// Sign-in is tested at two levels. The first test connects without logging in and hands a
// mechanism object to Authenticate, once with the right password and once with a wrong one. The
// other two set Security and SignIn and let StartConnection do the whole job. The fixture's client
// and its log of sent commands last for one test, so a test that opens several sessions reuses
// both.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    // The null pointer for an unset variable is turned into empty text, which the optional outside
    // host depends on.
    return value ? value : "";
}

class SaslDovecot : public ::testing::Test {
protected:
    void SetUp() override {
        if (Env("GLP_DOVECOT_PORT").empty())
            GTEST_SKIP() << "no Dovecot settings in the environment (run through the fixture)";
        pop.Host = Env("GLP_DOVECOT_HOST");
        pop.Port = StrToInt(Env("GLP_DOVECOT_PORT"));
        pop.Username = Env("GLP_DOVECOT_USER");
        pop.Password = Secret(Env("GLP_DOVECOT_PASSWORD"));
        // The log keeps growing over all sessions of a test unless the test clears it.
        pop.OnCommandSent = [this](const std::string& line) { sent.push_back(line); };
    }

    TIdPOP3 pop;
    std::vector<std::string> sent;
};

using MechanismMaker =
    std::function<std::unique_ptr<TSaslMechanism>(const std::string&, const std::string&)>;

// Each mechanism through the AUTH step alone, on a session opened without
// a log-in (StartConnection would choose the mechanism itself).
TEST_F(SaslDovecot, EachMechanismSignsInWithTheRightPasswordOnlyAndTheCodeIsAuth) {
    // Functions rather than finished objects, because the password changes between passes and each
    // session needs a new mechanism. The shared signature hides that both SCRAM rows use one class
    // with a different hash.
    const std::pair<const char*, MechanismMaker> mechanisms[] = {
        {"PLAIN", [](const std::string& u,
                     const std::string& p) { return std::make_unique<TSaslPlain>(u, Secret(p)); }},
        {"CRAM-MD5",
         [](const std::string& u, const std::string& p) {
             return std::make_unique<TSaslCramMd5>(u, Secret(p));
         }},
        {"SCRAM-SHA-1",
         [](const std::string& u, const std::string& p) {
             return std::make_unique<TSaslScram>(TSaslScram::THash::Sha1, u, Secret(p));
         }},
        {"SCRAM-SHA-256",
         [](const std::string& u, const std::string& p) {
             return std::make_unique<TSaslScram>(TSaslScram::THash::Sha256, u, Secret(p));
         }},
    };
    const int32_t messageCount = StrToInt(Env("GLP_DOVECOT_MESSAGE_COUNT"));
    for (const auto& [name, make] : mechanisms) {
        for (const bool right : {true, false}) {
            SCOPED_TRACE(std::string(name) + (right ? " right password" : " wrong password"));
            pop.TIdMessageClient::StartConnection();
            // The greeting has to be read first; otherwise it would be taken as the answer to the
            // capability query.
            pop.AwaitReply({kPOP3ReplyOK});
            ASSERT_TRUE(pop.QueryCapabilities());
            EXPECT_THAT(pop.SaslMechanisms(), Contains(name));
            // Putting "wrong-" in front of the real password gives one that is sure to differ from
            // it, whatever the environment holds.
            const auto mechanism = make(pop.Username, std::string(right ? "" : "wrong-") +
                                                          std::string(pop.Password.Reveal()));
            if (right) {
                // There is no try block here: an exception with the right password fails the test.
                pop.Authenticate(*mechanism);
                EXPECT_EQ(pop.QueryCount(), messageCount);
            } else {
                try {
                    pop.Authenticate(*mechanism);
                    ADD_FAILURE() << "signed in with a wrong password";
                } catch (const EIdPOP3AuthFailed& e) {
                    // The "AUTH" code marks a refusal of the credentials themselves, as distinct
                    // from a temporary server problem.
                    EXPECT_EQ(e.ResponseCode, "AUTH") << e.Message();
                }
            }
            // Needed after a refusal too, since the next pass opens its connection on the same
            // client.
            pop.EndConnection();
        }
    }
}

TEST_F(SaslDovecot, AutomaticTakesScramSha256AndNeverSendsThePassword) {
    std::vector<std::string> hosts{Env("GLP_DOVECOT_HOST")};
    // Off the loopback and in plain text, SCRAM is still allowed: the
    // password does not cross the connection.
    if (!Env("GLP_DOVECOT_OUTSIDE_HOST").empty()) hosts.push_back(Env("GLP_DOVECOT_OUTSIDE_HOST"));
    for (const std::string& host : hosts) {
        SCOPED_TRACE(host);
        // Without this, the AUTH line of the first host would satisfy the check for the second.
        sent.clear();
        pop.Host = host;
        pop.Security = TSecurityChoice::None;
        pop.SignIn = TSignInChoice::Automatic;
        pop.StartConnection();
        EXPECT_TRUE(pop.IsOpen());
        // The exact line shows both the choice of SHA-256 and that the first SCRAM message is
        // masked in the log.
        EXPECT_THAT(sent, Contains("AUTH SCRAM-SHA-256 ****"));
        EXPECT_EQ(pop.QueryCount(), StrToInt(Env("GLP_DOVECOT_MESSAGE_COUNT")));
        pop.EndConnection();
    }
}

TEST_F(SaslDovecot, ScramOverStlsWithAWrongPasswordIsAFailedLogIn) {
    pop.Security = TSecurityChoice::STARTTLS;
    pop.SignIn = TSignInChoice::SCRAM;
    // With the CA file set, the certificate check can succeed, so the expected exception comes
    // from the log-in and not from TLS.
    pop.TLSOptions.CAFile = Env("GLP_DOVECOT_CA_FILE");
    pop.Password = Secret("wrong");
    EXPECT_THROW(pop.StartConnection(), EIdPOP3AuthFailed);
    // StartConnection must leave no open connection behind when the log-in fails.
    EXPECT_FALSE(pop.IsOpen());
}

}  // namespace
}  // namespace glp
