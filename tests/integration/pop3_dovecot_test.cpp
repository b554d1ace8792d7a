// The POP3 session against a real server: the private Dovecot of the
// "dovecot" fixture, whose settings arrive in the environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/SysUtils.h"
#include "message/IdMessage.h"
#include "net/IdExceptions.h"
#include "pop3/IdPOP3.h"

namespace glp {
namespace {

// Whole sessions are run through TIdPOP3 and compared with figures the environment supplies.
// Prepare fills in host, port and credentials without connecting; each test then adjusts what it
// needs and calls StartConnection, which goes as far as the log-in. The tests that expect a
// refusal look at the exception and, where TLS is at stake, at the commands recorded through
// OnCommandSent. One test really deletes mail and therefore uses a mailbox of its own.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable becomes an empty string, which the checks for optional settings rely on.
    return value ? value : "";
}

class POP3Dovecot : public ::testing::Test {
protected:
    void SetUp() override {
        if (Env("GLP_DOVECOT_PORT").empty()) {
            GTEST_SKIP() << "no Dovecot settings in the environment (run through the fixture)";
        }
        messageCount = StrToInt(Env("GLP_DOVECOT_MESSAGE_COUNT"));
        mailboxOctets = StrToInt(Env("GLP_DOVECOT_MAILBOX_OCTETS"));
    }

    // A client for user (the main mailbox unless given) with the fixture's
    // password.
    void Prepare(TIdPOP3& pop, const std::string& user = Env("GLP_DOVECOT_USER")) {
        pop.Host = Env("GLP_DOVECOT_HOST");
        pop.Port = StrToInt(Env("GLP_DOVECOT_PORT"));
        pop.Username = user;
        pop.Password = Env("GLP_DOVECOT_PASSWORD");
    }

    // Expected figures for the main mailbox, valid once SetUp has read them; they hold only while
    // no test changes that mailbox.
    int32_t messageCount = 0;
    int32_t mailboxOctets = 0;
};

TEST_F(POP3Dovecot, PlainAndApopLogInReadCountAndTotal) {
    // Each pass has a new client, so nothing from the first log-in can help the second.
    for (const bool apop : {false, true}) {
        SCOPED_TRACE(apop ? "APOP" : "USER/PASS");
        TIdPOP3 pop;
        Prepare(pop);
        pop.APOP = apop;
        pop.StartConnection();
        EXPECT_TRUE(pop.IsOpen());
        EXPECT_EQ(pop.QueryCount(), messageCount);
        EXPECT_EQ(pop.QueryMailboxTotal(), mailboxOctets);
        // The listing was read to its end: the next reply is our own.
        EXPECT_GT(pop.QueryMessageSize(1), 0);
        pop.EndConnection();
        EXPECT_FALSE(pop.IsOpen());
    }
}

TEST_F(POP3Dovecot, ImplicitTlsAndStlsLogInCountAndFetchAMessage) {
    struct Case {
        TSecurityChoice security;
        const char* portSetting;
    };
    // Implicit TLS needs a port of its own, because the handshake comes before the greeting. STLS
    // starts in plain text on the ordinary port and switches over later.
    for (const Case& each : {Case{TSecurityChoice::ImplicitTLS, "GLP_DOVECOT_TLS_PORT"},
                             Case{TSecurityChoice::STARTTLS, "GLP_DOVECOT_PORT"}}) {
        SCOPED_TRACE(each.portSetting);
        TIdPOP3 pop;
        Prepare(pop);
        pop.Port = StrToInt(Env(each.portSetting));
        pop.Security = each.security;
        // The private server's certificate is checked against this CA file.
        pop.TLSOptions.CAFile = Env("GLP_DOVECOT_CA_FILE");
        pop.StartConnection();
        EXPECT_TRUE(pop.TLSActive());
        EXPECT_EQ(pop.QueryCount(), messageCount);
        EXPECT_EQ(pop.QueryMailboxTotal(), mailboxOctets);
        TIdMessage msg;
        EXPECT_TRUE(pop.FetchWhole(1, msg));
        // A filled subject shows that the fetched header was also parsed, not just received.
        EXPECT_FALSE(msg.Subject.empty());
        pop.EndConnection();
    }
}

TEST_F(POP3Dovecot, MissingMessageAndWrongPasswordAreRefusedWithTheServersText) {
    TIdPOP3 pop;
    Prepare(pop);
    pop.StartConnection();
    try {
        // Messages are numbered from 1, so count + 1 is the first number that does not exist.
        pop.QueryMessageSize(messageCount + 1);
        ADD_FAILURE() << "LIST of a missing message was accepted";
    } catch (const EIdProtocolReplyError& e) {
        // The server's text is kept as it follows "-ERR", including the separating space.
        EXPECT_EQ(e.Message().front(), ' ');
    }
    pop.EndConnection();

    // A separate client, so that the wrong password is the only thing that differs from a normal
    // log-in.
    TIdPOP3 wrong;
    Prepare(wrong);
    wrong.Password = "not the password";
    EXPECT_THROW(wrong.StartConnection(), EIdProtocolReplyError);
    EXPECT_FALSE(wrong.IsOpen());
}

TEST_F(POP3Dovecot, MarkedMessageIsGoneAfterQuitButStaysWithoutIt) {
    // The deletion below is permanent; in the main mailbox it would falsify the counts the other
    // tests expect.
    const std::string scratch = Env("GLP_DOVECOT_SCRATCH_USER");
    TIdPOP3 pop;
    Prepare(pop, scratch);

    pop.StartConnection();
    const int32_t before = pop.QueryCount();
    // Each complete run removes one message, and with two or more at the start the mailbox is not
    // empty afterwards.
    ASSERT_GE(before, 2);
    const int32_t totalBefore = pop.QueryMailboxTotal();
    // The size has to be read before the mark, since a marked message can no longer be listed.
    const int32_t firstSize = pop.QueryMessageSize(1);
    EXPECT_TRUE(pop.MarkForDeletion(1));
    EXPECT_THROW(pop.MarkForDeletion(1), EIdProtocolReplyError);  // already marked
    // Closing without "QUIT" leaves the mark unapplied.
    pop.TIdTCPConnection::EndConnection();

    pop.StartConnection();
    EXPECT_EQ(pop.QueryCount(), before);
    EXPECT_TRUE(pop.MarkForDeletion(1));
    pop.EndConnection();  // "QUIT": the server removes the message

    pop.StartConnection();
    EXPECT_EQ(pop.QueryCount(), before - 1);
    // With three messages of 900 octets in total and a first one of 200, two messages and 700
    // octets must remain.
    EXPECT_EQ(pop.QueryMailboxTotal(), totalBefore - firstSize);
    pop.EndConnection();
}

TEST_F(POP3Dovecot, AnExpiredCertificateIsRefusedWithTheReasonAndNothingIsSent) {
    TIdPOP3 pop;
    Prepare(pop);
    pop.Host = Env("GLP_DOVECOT_EXPIRED_HOST");
    pop.Port = StrToInt(Env("GLP_DOVECOT_TLS_PORT"));
    pop.Security = TSecurityChoice::ImplicitTLS;
    std::vector<std::string> sent;
    pop.OnCommandSent = [&](const std::string& line) { sent.push_back(line); };
    try {
        pop.StartConnection();
        ADD_FAILURE() << "an expired certificate was accepted";
    } catch (const EIdTLSCertificateError& e) {
        EXPECT_EQ(e.Reason, "certificate has expired");
        EXPECT_EQ(e.Host, pop.Host);
        // 32 bytes as two hex digits each make 64 characters, and 31 separators between them bring
        // the length to 95.
        EXPECT_EQ(e.Fingerprint.size(), 32u * 3 - 1);
    }
    EXPECT_FALSE(pop.IsOpen());
    // Under implicit TLS the certificate is checked before any POP3 command, so not even "CAPA"
    // may appear.
    EXPECT_TRUE(sent.empty());
}

// A plain server without STLS: the session ends after CAPA, before the
// log-in, under STARTTLS anywhere and under Automatic off the loopback.
TEST_F(POP3Dovecot, AServerWithoutStlsIsRefusedBeforeTheLogIn) {
    struct Case {
        TSecurityChoice security;
        std::string host;
    };
    const std::string outside = Env("GLP_DOVECOT_OUTSIDE_HOST");
    std::vector<Case> cases{{TSecurityChoice::STARTTLS, Env("GLP_DOVECOT_NO_STLS_HOST")}};
    // The outside address is optional; without it only the first case runs.
    if (!outside.empty()) {
        cases.push_back({TSecurityChoice::STARTTLS, outside});
        cases.push_back({TSecurityChoice::Automatic, outside});
    }
    for (const Case& each : cases) {
        SCOPED_TRACE(each.host);
        TIdPOP3 pop;
        Prepare(pop);
        pop.Host = each.host;
        pop.Security = each.security;
        std::vector<std::string> sent;
        pop.OnCommandSent = [&](const std::string& line) { sent.push_back(line); };
        try {
            pop.StartConnection();
            ADD_FAILURE() << "went on without TLS";
        } catch (const EIdTLSError& e) {
            EXPECT_EQ(e.Reason, "Der Server bietet kein STLS an");
            EXPECT_EQ(e.Host, each.host);
        }
        EXPECT_FALSE(pop.IsOpen());
        // front() needs at least one entry, so an empty log has to stop the test here.
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.front(), "CAPA");
        for (const auto& line : sent) {
            // A "USER", "PASS" or "AUTH" line here would mean that the log-in had begun without
            // TLS.
            EXPECT_TRUE(line == "CAPA" || line == "QUIT") << line;
        }
    }
    // This comes after the loop, so the STARTTLS case has already been checked when the test is
    // reported as skipped.
    if (outside.empty()) {
        GTEST_SKIP() << "this machine has no address besides loopback: Automatic against a plain "
                        "server on a non-loopback address not tried";
    }
}

}  // namespace
}  // namespace glp
