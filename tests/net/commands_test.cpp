// Commands and replies, connection lifecycle, and the safe command line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net/IdExceptions.h"
#include "tests/net/NetTestSupport.h"

namespace glp::test {
namespace {

using testing::ElementsAre;

// A line of blanks and tabs counts as blank too, and the blanks at the end of the reply line are
// not part of its text.
TEST(GatherReply, SkipsBlankLinesBeforeTheFirstReplyLine) {
    ServerConnection c;
    c.server.Send("\r\n \t \r\n+OK 2 320  \r\n");
    c.Connect();
    c.client.GatherReply();
    EXPECT_EQ(c.client.LastReply().TextCode(), "+OK");
    EXPECT_THAT(c.client.LastReply().Text, ElementsAre("2 320"));
}

// All four replies are sent up front, so each GatherReply must consume exactly its own lines; one
// line too many or too few would shift every later check.
TEST(GatherReply, ReadsMultiLineRepliesUpToTheirEnd) {
    ServerConnection c;
    c.server.Send(
        "250-first\r\n250-second\r\n250 last\r\n"  // ends at the marker
        "-ER\r\n"                                  // three characters: single line
        "abc-x\r\nABC y\r\n"                       // marker compared ignoring case
        "354-a\r\nok\r\nrest\r\n");                // ends at a line shorter than 4
    c.Connect();
    c.client.GatherReply();
    EXPECT_EQ(c.client.LastReply().NumericCode(), 250);
    EXPECT_THAT(c.client.LastReply().Text, ElementsAre("first", "second", "last"));
    c.client.GatherReply();
    EXPECT_EQ(c.client.LastReply().TextCode(), "-ER");
    c.client.GatherReply();
    EXPECT_THAT(c.client.LastReply().Text, ElementsAre("x", "y"));
    c.client.GatherReply();
    // "ok" ends the reply and is still collected, but it is too short to have text behind a code,
    // hence the empty second entry.
    EXPECT_THAT(c.client.LastReply().Text, ElementsAre("a", ""));
    // Shows that the line after the short one was left for the next reader.
    EXPECT_EQ(c.client.ReceiveLine(), "rest");
}

// Covers the three ways to state what is allowed: -1, a list of codes and a single code.
TEST(RunCommand, SendsTheLineAndChecksTheReplyCode) {
    ServerConnection c;
    c.server.Expect("STAT")
        .Send("+OK 2 320\r\n")
        .Expect("NOOP")
        .Send("250 fine\r\n")
        .Expect("RSET")
        .Send("550-mailbox\r\n550 locked\r\n")
        .Expect("");
    c.Connect();
    // With -1 the code is not checked, so "+OK", whose numeric code is 0, passes and 0 is
    // returned.
    EXPECT_EQ(c.client.RunCommand("STAT", -1), 0);
    EXPECT_EQ(c.client.RunCommand("NOOP", TIdReplyCodes{200, 250}), 250);
    try {
        c.client.RunCommand("RSET", 250);
        FAIL() << "disallowed code accepted";
    } catch (const EIdProtocolReplyError& e) {
        EXPECT_EQ(e.ReplyCode, 550);
        // The message is built from the text lines without their codes, each followed by a line
        // break, the last one included.
        EXPECT_STREQ(e.what(), "mailbox\r\nlocked\r\n");
    }
    // A refused reply code leaves the connection usable, and an empty line goes out as a bare line
    // break.
    c.client.SendLine("");
    EXPECT_TRUE(c.server.Done());
    EXPECT_EQ(c.server.ReceivedBytes(), "STAT\r\nNOOP\r\nRSET\r\n\r\n");
}

// A reply classifier as a protocol client installs it (1 = good, 2 = bad).
class ClassifyingClient : public TIdTCPClient {
public:
    // Replaces the reading step that RunCommand uses. The text code has to be compared before
    // SetNumericCode runs, because that call overwrites it with "1" or "2"; the text lines stay
    // and supply the error message.
    int16_t AwaitReply(const TIdReplyCodes& allowedCodes) override {
        GatherReply();
        LastReply().SetNumericCode(LastReply().TextCode() == "+OK" ? 1 : 2);
        return VerifyReplyCode(static_cast<int16_t>(LastReply().NumericCode()), allowedCodes);
    }
};

// Without the override "-ERR" would give the numeric code 0, so the 2 in the exception proves that
// RunCommand went through AwaitReply of the derived class.
TEST(RunCommand, UsesTheOverriddenReplyReading) {
    ScriptedServer server;
    ClassifyingClient client;
    client.Host = ScriptedServer::Host();
    client.Port = server.Port();
    server.Expect("DELE 9").Send("-ERR no such message\r\n");
    client.StartConnection();
    try {
        client.RunCommand("DELE 9", 1);
        FAIL();
    } catch (const EIdProtocolReplyError& e) {
        EXPECT_EQ(e.ReplyCode, 2);
        EXPECT_STREQ(e.what(), " no such message\r\n");
    }
}

// A line break inside the text would reach the server as a second command, here "DELE 1", so the
// whole line is refused before a byte leaves.
TEST(SendLine, RefusesLineBreaksAndNulAndSendsNothing) {
    ServerConnection c;
    c.server.Expect("NOOP");
    c.Connect();
    // The length 8 is needed for the last string: without it the constructor would stop at the NUL
    // and produce the valid line "PASS a".
    for (const std::string& bad : {std::string("PASS a\r\nDELE 1"), std::string("PASS a\nb"),
                                   std::string("PASS a\rb"), std::string("PASS a\0b", 8)}) {
        try {
            c.client.SendLine(bad);
            FAIL() << "sent a line with a control character";
        } catch (const EIdException& e) {
            EXPECT_STREQ(e.what(), "Ungültiges Zeichen in der Befehlszeile.");
        }
    }
    // Bytes sent from a refused line would stand ahead of this command in what the server
    // received.
    c.client.SendLine("NOOP");
    EXPECT_TRUE(c.server.Done());
    EXPECT_EQ(c.server.ReceivedBytes(), "NOOP\r\n");
}

// The test assigns no handler, so the client owns the one it uses, and EndConnection leaves
// IOHandler null. The status list is compared whole, which fixes the order as well as the texts.
TEST(Lifecycle, ConnectAndEndReportTheirStatusesAndCloseTheSocket) {
    ServerConnection c;
    int connected = 0;
    c.client.OnConnected = [&](TIdComponent*) { ++connected; };
    c.server.AwaitClientClose();
    c.Connect();
    EXPECT_TRUE(c.client.IsOpen());
    EXPECT_TRUE(c.client.OwnsSocketHandler());
    c.client.EndConnection();
    EXPECT_FALSE(c.client.IsOpen());
    EXPECT_EQ(c.client.IOHandler(), nullptr);
    EXPECT_EQ(connected, 1);
    EXPECT_THAT(c.statuses, ElementsAre(StatusRecord{hsConnecting, "Verbinden mit 127.0.0.1."},
                                        StatusRecord{hsConnected, "Verbunden."},
                                        StatusRecord{hsDisconnecting, "Verbindung wird getrennt."},
                                        StatusRecord{hsDisconnected, "Verbindung aufgehoben."}));
    EXPECT_TRUE(c.server.Done());
}

// Both statuses and OnDisconnected arrive although nothing was open, so a handler must not take
// them as a sign that a connection existed.
TEST(Lifecycle, EndingAConnectionThatNeverConnectedOnlyReportsStatuses) {
    TIdTCPClient client;
    std::vector<StatusRecord> statuses;
    int disconnected = 0;
    client.OnStatus = RecordStatuses(statuses);
    client.OnDisconnected = [&](TIdComponent*) { ++disconnected; };
    client.EndConnection();
    EXPECT_THAT(statuses, ElementsAre(StatusRecord{hsDisconnecting, "Verbindung wird getrennt."},
                                      StatusRecord{hsDisconnected, "Verbindung aufgehoben."}));
    EXPECT_EQ(disconnected, 1);
}

// The second start must fail without touching the open socket; the NOOP that still reaches the
// server shows this.
TEST(Lifecycle, StartingWhileOpenRaisesAndStaysOpen) {
    ServerConnection c;
    c.server.Expect("NOOP");
    c.Connect();
    try {
        c.client.StartConnection();
        FAIL();
    } catch (const EIdAlreadyConnected& e) {
        EXPECT_STREQ(e.what(), "Verbindung besteht bereits.");
    }
    EXPECT_TRUE(c.client.IsOpen());
    c.client.SendLine("NOOP");
    EXPECT_TRUE(c.server.Done());
}

// The partial line has no line break and stays buffered after the close. If connecting did not
// empty the input, the next line would read "stale partial+OK again".
TEST(Lifecycle, AClosedConnectionReconnectsWithAnEmptyInput) {
    ServerConnection c;
    // AcceptNext lets the same scripted server take the second connection, so the client's port
    // stays valid.
    c.server.Send("stale partial").Close().AcceptNext().Send("+OK again\r\n");
    c.Connect();
    EXPECT_EQ(c.client.ReceiveLine(), "");  // the close, with a partial line buffered
    EXPECT_FALSE(c.client.IsOpen());
    c.Connect();  // reuses the handler
    EXPECT_EQ(c.client.ReceiveLine(), "+OK again");
}

}  // namespace
}  // namespace glp::test
