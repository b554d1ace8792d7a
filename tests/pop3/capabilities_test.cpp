// The capability step: what a "CAPA" answer makes known, and that a server
// without CAPA leaves the session usable for the next command.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "pop3/IdPOP3.h"
#include "tests/support/ScriptedPOP3Session.h"
#include "tests/support/ScriptedServer.h"

namespace glp {
namespace {

using test::ScriptedServer;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class POP3Capabilities : public test::ScriptedPOP3Session {
protected:
    // Logging in here lets each test's script start at the first command after PASS.
    POP3Capabilities() { LogIn(); }
};

TEST_F(POP3Capabilities, ListingIsKeptAndNamesMatchIgnoringCase) {
    // The lower-case name and the blank line are deliberate: entries are kept as sent, and the
    // blank one is dropped.
    server.Expect("CAPA").Send(
        "+OK Capability list follows\r\nTOP\r\nuidl\r\nSASL PLAIN LOGIN\r\n\r\n"
        "PIPELINING\r\n.\r\n");
    EXPECT_TRUE(pop.QueryCapabilities());
    EXPECT_THAT(pop.Capabilities(), ElementsAre("TOP", "uidl", "SASL PLAIN LOGIN", "PIPELINING"));
    EXPECT_TRUE(pop.HasCapability("UIDL"));
    EXPECT_TRUE(pop.HasCapability("sasl"));
    EXPECT_TRUE(pop.HasCapability("pipelining"));
    // Only the name counts, not an argument or a prefix of a longer name.
    EXPECT_FALSE(pop.HasCapability("PLAIN"));
    EXPECT_FALSE(pop.HasCapability("PIPE"));
    EXPECT_FALSE(pop.HasCapability("STLS"));
}

TEST_F(POP3Capabilities, ServerWithoutCapaGivesNoneAndTheNextCommandGetsItsReply) {
    server.Expect("CAPA").Send("-ERR unknown command\r\n").Expect("STAT").Send("+OK 2 320\r\n");
    EXPECT_FALSE(pop.QueryCapabilities());
    EXPECT_THAT(pop.Capabilities(), IsEmpty());
    // Had the client waited for a listing after -ERR, it would have taken the STAT reply for part
    // of it; the count of 2 shows the replies still match.
    EXPECT_EQ(pop.QueryCount(), 2);
    EXPECT_TRUE(server.Done());
}

TEST_F(POP3Capabilities, KeptListingIsBoundedButReadToItsEnd) {
    std::string listing = "+OK\r\n";
    // Ten lines more than are kept. They must still be read up to the dot, or the next one would
    // be taken for the reply to STAT.
    for (size_t i = 0; i < kMaxCapabilityLines + 10; ++i)
        listing += "X-CAP" + std::to_string(i) + "\r\n";
    listing += ".\r\n";
    server.Expect("CAPA").Send(listing).Expect("STAT").Send("+OK 0 0\r\n");
    EXPECT_TRUE(pop.QueryCapabilities());
    EXPECT_EQ(pop.Capabilities().size(), kMaxCapabilityLines);
    EXPECT_EQ(pop.QueryCount(), 0);
}

TEST_F(POP3Capabilities, ForgottenOnANewSession) {
    server.Expect("CAPA").Send("+OK\r\nSTLS\r\n.\r\n").Expect("QUIT").Close();
    EXPECT_TRUE(pop.QueryCapabilities());
    pop.EndConnection();
    // The second session's script has to be queued before StartConnection. It holds no CAPA, so
    // the answer below must come from the client's own cleared state.
    server.AcceptNext().GreetAndAcceptLogIn("alice", "secret");
    pop.StartConnection();
    EXPECT_FALSE(pop.HasCapability("STLS"));
    EXPECT_TRUE(server.Done());
}

}  // namespace
}  // namespace glp
