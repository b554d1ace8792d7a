// Line reading through a scripted server: line ends, length limits,
// dot-terminated data, closes and resets, exact byte counts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/Classes.h"
#include "net/IdExceptions.h"
#include "net/IdStream.h"
#include "net/IdTCPStream.h"
#include "tests/net/NetTestSupport.h"

namespace glp::test {
namespace {

using testing::ElementsAre;

// Whole puts several lines into the input at once, so ends must be found inside buffered data.
// ByteByByte can leave CR and LF in different reads, so the result must not depend on where a read
// stops.
enum class Delivery { Whole, ByteByByte };

class LineEnds : public testing::TestWithParam<Delivery> {
protected:
    // Adds the bytes to the server's script in the way the test parameter asks for. The tests call
    // it before c.Connect(), so the script is complete when the client arrives.
    void Deliver(const std::string& bytes) {
        if (GetParam() == Delivery::Whole)
            c.server.Send(bytes);
        else
            c.server.Drip(bytes);
    }
    ServerConnection c;
};

TEST_P(LineEnds, LfEndsALineAndOnlyADirectlyPrecedingCrIsRemoved) {
    // Splits at each LF into "abc", "", "abc" plus a CR, "x" CR "y", and "plain". The last line
    // has no CR at all and the fourth keeps the one in its middle.
    Deliver("abc\r\n\r\nabc\r\r\nx\ry\nplain\n");
    c.server.Close();
    c.Connect();
    EXPECT_EQ(c.client.ReceiveLine(), "abc");
    EXPECT_EQ(c.client.ReceiveLine(), "");
    EXPECT_EQ(c.client.ReceiveLine(), "abc\r");
    EXPECT_EQ(c.client.ReceiveLine(), "x\ry");
    EXPECT_EQ(c.client.ReceiveLine(), "plain");
    // Distinguishes a real line, which may be empty like the second one, from a read that ended
    // without a line.
    EXPECT_FALSE(c.client.NoLineRead());
    EXPECT_THROW(c.client.ReceiveLine(), EIdConnClosedGracefully);
}

TEST_P(LineEnds, HalfALineThenACloseGivesNoLineThenTheClosedError) {
    Deliver("+OK complete\r\n+OK hal");
    c.server.Close();
    c.Connect();
    EXPECT_EQ(c.client.ReceiveLine(), "+OK complete");
    // The fragment "+OK hal" is not handed out, as a caller could take it for a complete reply.
    // The empty result looks like an empty line, so callers have to ask NoLineRead() before they
    // trust it; the next read raises.
    EXPECT_EQ(c.client.ReceiveLine(), "");
    EXPECT_TRUE(c.client.NoLineRead());
    EXPECT_THROW(c.client.ReceiveLine(), EIdConnClosedGracefully);
    // Two reads ran into the close, yet the status is reported once.
    EXPECT_EQ(CountStatus(c.statuses, hsDisconnected), 1);
    EXPECT_FALSE(c.client.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Delivery, LineEnds, testing::Values(Delivery::Whole, Delivery::ByteByByte),
                         [](const testing::TestParamInfo<Delivery>& info) {
                             // The returned text becomes part of the test name, so it may hold
                             // only letters, digits and underscores.
                             return info.param == Delivery::Whole ? "Whole" : "ByteByByte";
                         });

TEST(ServerClose, TwoLinesThenCloseReportsTheCloseExactlyOnce) {
    ServerConnection c;
    int disconnectedEvents = 0;
    c.client.OnDisconnected = [&](TIdComponent*) { ++disconnectedEvents; };
    c.server.Send("one\r\ntwo\r\n").Close();
    c.Connect();
    EXPECT_EQ(c.client.ReceiveLine(), "one");
    EXPECT_EQ(c.client.ReceiveLine(), "two");
    EXPECT_THROW(c.client.ReceiveLine(), EIdConnClosedGracefully);
    // Asking again raises the same error without a second status or a second OnDisconnected call,
    // which the counts below confirm.
    EXPECT_THROW(c.client.ReceiveLine(), EIdConnClosedGracefully);
    EXPECT_FALSE(c.client.IsOpen());
    EXPECT_EQ(CountStatus(c.statuses, hsDisconnected), 1);
    EXPECT_EQ(disconnectedEvents, 1);
    EXPECT_TRUE(c.client.PeerClosed());
}

// A reset is told apart from an orderly close: it raises EIdSocketError with 10054 instead of
// EIdConnClosedGracefully, and sending afterwards also ends in a socket error.
TEST(ServerClose, ResetRaisesTheResetErrorAndALaterSendFails) {
    ServerConnection c;
    c.server.Reset();
    c.Connect();
    try {
        c.client.ReceiveLine();
        FAIL() << "no error after a reset";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.ErrorCode, 10054);
        EXPECT_STREQ(e.what(),
                     "Socket-Fehler # 10054\r\nDie Verbindung wurde von Peer zurückgesetzt.");
    }
    EXPECT_THROW(c.client.SendLine("QUIT"), EIdSocketError);
    EXPECT_FALSE(c.client.IsOpen());
}

TEST(LineLength, DefaultLimitAcceptsExactly16384BytesBeforeTheLf) {
    const std::string atLimit(kDefaultMaxLineLength, 'x');
    const std::string crAtLimit(kDefaultMaxLineLength - 1, 'y');
    ServerConnection c;
    // Before their LF the three lines hold 16384, 16383 + 1 (the CR) and 16385 bytes. The first
    // two just fit and the third is one byte too long.
    c.server.Send(atLimit + "\n" + crAtLimit + "\r\n" + atLimit + "z\n");
    c.Connect();
    EXPECT_EQ(c.client.ReceiveLine(), atLimit);
    EXPECT_EQ(c.client.ReceiveLine(), crAtLimit);  // its CR is the 16384th byte
    try {
        c.client.ReceiveLine();
        FAIL() << "overlong line accepted";
    } catch (const EIdReadLnMaxLineLengthExceeded& e) {
        EXPECT_STREQ(e.what(), "Max. Zeilenlänge überschritten.");
    }
}

// The 16384 characters would fit by themselves, but the CR makes 16385 bytes before the LF. The
// limit is applied before the CR is removed.
TEST(LineLength, CrBeforeLfCountsTowardsTheLimit) {
    ServerConnection c;
    c.server.Send(std::string(kDefaultMaxLineLength, 'x') + "\r\n");
    c.Connect();
    EXPECT_THROW(c.client.ReceiveLine(), EIdReadLnMaxLineLengthExceeded);
}

TEST(LineLength, UnterminatedOverlongDataIsRefusedWithoutWaitingForTheLf) {
    ServerConnection c;
    // One byte over the limit, and then silence. The error has to come from the length alone,
    // since no LF will ever arrive to end the line.
    c.server.Send(std::string(kDefaultMaxLineLength + 1, 'x')).Stall();
    c.Connect();
    EXPECT_THROW(c.client.ReceiveLine(), EIdReadLnMaxLineLengthExceeded);
    c.server.Release();
}

TEST(LineLength, SplitReturnsTheFirstPartAndTheRestOnTheNextCall) {
    ServerConnection c;
    c.client.MaxLineAction = maSplit;
    c.server.Send(std::string(kDefaultMaxLineLength, 'x') + "yz\r\nnext\r\n");
    c.Connect();
    EXPECT_EQ(c.client.ReceiveLine(), std::string(kDefaultMaxLineLength, 'x'));
    // Tells the caller that the line goes on. The bytes beyond the limit stay in the input buffer
    // and are returned by the next call.
    EXPECT_TRUE(c.client.LineWasCut());
    EXPECT_EQ(c.client.ReceiveLine(), "yz");
    EXPECT_FALSE(c.client.LineWasCut());
    // An argument replaces MaxLineLength for this one call. "next" and its CR are exactly 5 bytes,
    // so the line comes back uncut.
    EXPECT_EQ(c.client.ReceiveLine(5), "next");
}

TEST(LineLength, ExplicitLimitsAndNoLimit) {
    ServerConnection c;
    c.client.MaxLineAction = maSplit;
    // Zero means no limit. The line is three buffers long, so it has to be put together from
    // several reads.
    c.client.MaxLineLength = 0;
    const std::string huge(3 * kDefaultBufferSize, 'h');
    c.server.Send(huge + "\r\nabcdef\r\n");
    c.Connect();
    EXPECT_EQ(c.client.ReceiveLine(), huge);
    // Cuts "abcdef" after 4 bytes; the following call, with 0 for no limit, picks up the remaining
    // "ef".
    EXPECT_EQ(c.client.ReceiveLine(4), "abcd");
    EXPECT_EQ(c.client.ReceiveLine(0), "ef");
}

TEST(DotTerminatedData, UnstuffsDotsStopsAtTheEndLineAndCountsDataLines) {
    // Two lines start with a stuffed dot, and " ." starts with a blank, so it neither ends the
    // data nor loses its dot. "after" shows that reading stops right behind the end line.
    const std::string data = "a\r\n..b\r\n...\r\n .\r\n.\r\nafter\r\n";
    ServerConnection c;
    std::vector<std::string> work;
    c.client.OnWorkBegin = [&](TIdComponent*, TWorkMode m, int32_t max) {
        work.push_back("begin " + std::to_string(m) + " " + std::to_string(max));
    };
    c.client.OnWork = [&](TIdComponent*, TWorkMode, int32_t n) {
        // The value is a running total of bytes as received, line ends and stuffed dots included:
        // 3, then 5 more for "..b", 5 for "...", 4 for " ." and 3 for the end line, which makes
        // 20.
        work.push_back("work " + std::to_string(n));
    };
    c.client.OnWorkEnd = [&](TIdComponent*, TWorkMode) { work.push_back("end"); };
    // One copy for each of the three calls below: into a list, into a stream and into nothing.
    c.server.Send(data + data + data);
    c.Connect();

    TStringList lines;
    // The end line counts as work but not as a data line, so the result is 4 although five lines
    // were read.
    EXPECT_EQ(c.client.CollectLines(&lines, ".", true), 4);
    EXPECT_THAT(lines, ElementsAre("a", ".b", "..", " ."));
    // Checked before the next CollectLines, which would append its own entries to the same vector.
    EXPECT_THAT(
        work, ElementsAre("begin 0 0", "work 3", "work 8", "work 13", "work 17", "work 20", "end"));
    EXPECT_EQ(c.client.ReceiveLine(), "after");

    TMemoryStream stream;
    // With false the leading dots stay doubled, and the stream receives each line with its CRLF.
    EXPECT_EQ(c.client.CollectLines(&stream, ".", false), 4);
    EXPECT_EQ(stream.Data(), "a\r\n..b\r\n...\r\n .\r\n");
    EXPECT_EQ(c.client.ReceiveLine(), "after");

    // A null target still reads and counts everything, which keeps the connection in step with the
    // server when the data is not wanted.
    EXPECT_EQ(c.client.CollectLines(nullptr, ".", true), 4);
    EXPECT_EQ(c.client.ReceiveLine(), "after");
}

TEST(DotTerminatedData, ACloseInsideTheDataEndsTheSpanAndRaises) {
    ServerConnection c;
    int ends = 0;
    c.client.OnWorkEnd = [&](TIdComponent*, TWorkMode) { ++ends; };
    c.server.Send("line\r\n").Close();
    c.Connect();
    TStringList lines;
    // The close arrives as a line-less read, then the next read raises.
    EXPECT_THROW(c.client.CollectLines(&lines, ".", true), EIdConnClosedGracefully);
    // OnWorkEnd must run even when an exception leaves the loop; otherwise a progress display
    // would stay open and the depth checked next would never return to 0.
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(c.client.WorkDepth(wmRead), 0);
}

// A reply that comes late would be taken for the next command's reply, so
// the timed-out connection is closed.
TEST(ReadTimeout, APositiveLimitEndsASilentWaitAndClosesTheConnection) {
    ServerConnection c;
    // In milliseconds. The server stalls without sending anything, so only this limit can end the
    // read.
    c.client.ReadTimeout = 20;
    c.server.Stall();
    c.Connect();
    try {
        c.client.ReceiveLine();
        FAIL() << "no timeout";
    } catch (const EIdReadTimeout& e) {
        EXPECT_STREQ(e.what(), "Zeitüberschreitung beim Lesen");
    }
    c.server.Release();
    EXPECT_FALSE(c.client.IsOpen());
}

TEST(ReadTimeout, SignalsDuringALimitedWaitDoNotEndIt) {
    // The flags are zero, so SA_RESTART is not set and a signal interrupts a blocking call with
    // EINTR. The reader has to resume its wait instead of reporting that as an error.
    struct sigaction onSignal {};
    struct sigaction previous {};
    // An empty handler is still needed: the default action of SIGUSR1 would end the whole test
    // process.
    onSignal.sa_handler = [](int) {};
    sigaction(SIGUSR1, &onSignal, &previous);
    ServerConnection c;  // a limited wait (the hang guard), no anti-freeze
    c.server.Stall().Send("+OK late\r\n");
    c.Connect();
    // Taken before the signaller starts, so that the signals go to the reading thread and not to
    // the one sending them.
    const pthread_t reader = pthread_self();
    std::atomic<bool> lineRead{false};
    std::thread signaller([&] {
        // At most 20 signals, about 2 ms apart, all sent before the line is released. A read that
        // gave up on an interruption would set lineRead and stop the loop early.
        for (int i = 0; i < 20 && !lineRead; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            pthread_kill(reader, SIGUSR1);
        }
        c.server.Release();
    });
    std::string line;
    // The exception must not leave the test here: destroying a std::thread that has not been
    // joined ends the process. Its message takes the place of the line, so the final comparison
    // shows what went wrong.
    try {
        line = c.client.ReceiveLine();
    } catch (const Exception& e) {
        line = e.Message();
    }
    lineRead = true;
    signaller.join();
    // The old handler returns only after the join, when no further SIGUSR1 can be sent.
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(line, "+OK late");
}

TEST(ExactReads, StreamAdapterAndLinesShareOneInputBuffer) {
    ServerConnection c;
    c.server.Drip("HELLOline1\r\nline2\r\n").Expect("sent through the stream");
    c.Connect();
    // The adapter reads through the client rather than from the socket, so bytes that are already
    // buffered are not lost when switching between the two.
    TIdTCPStream stream(c.client);
    char head[5];
    EXPECT_EQ(stream.Read(head, sizeof head), sizeof head);
    EXPECT_EQ(std::string(head, sizeof head), "HELLO");
    // Must not take anything beyond the LF of "line1", since the client itself reads the next
    // line.
    EXPECT_EQ(ReadStreamLine(stream), "line1");
    EXPECT_EQ(c.client.ReceiveLine(), "line2");
    // A connection has no position, and -1 reports that instead of raising.
    EXPECT_EQ(stream.Seek(0), -1);
    WriteStreamLine(stream, "sent through the stream");
    EXPECT_TRUE(c.server.Done());
}

TEST(ExactReads, MoreBytesThanTheServerSendsBeforeClosingRaises) {
    ServerConnection c;
    // Only 4 bytes arrive before the close while 8 are asked for. The short read raises instead of
    // returning a partly filled buffer.
    c.server.CloseAfter("0123456789", 4);
    c.Connect();
    char buffer[8];
    EXPECT_THROW(c.client.ReceiveExact(buffer, sizeof buffer), EIdConnClosedGracefully);
}

TEST(AsciiFilter, ClearsTheTopBitOfEveryByte) {
    ServerConnection c;
    c.client.ASCIIFilter = true;
    // With the top bit cleared, 0xC1 becomes 0x41 (A), 0xE2 becomes 0x62 (b) and 0xA0 becomes 0x20
    // (a blank). The "!" is already below 0x80 and stays.
    c.server.Send("\xC1\xE2\xA0!\r\n");
    c.Connect();
    EXPECT_EQ(c.client.ReceiveLine(), "Ab !");
}

TEST(NotConnected, ReadsAndSendsRaise) {
    TIdTCPClient client;
    EXPECT_THROW(client.ReceiveLine(), EIdNotConnected);
    try {
        client.SendLine("NOOP");
        FAIL();
    } catch (const EIdTCPConnectionError& e) {
        EXPECT_STREQ(e.what(), "Nicht verbunden");
    }
}

// Works without a connection: a line ends at CRLF, at a bare LF or at the end of the stream.
TEST(StreamLines, PlainStreamsAreReadLineByLine) {
    TMemoryStream stream;
    WriteStreamText(stream, "");
    WriteStreamLine(stream, "first");
    WriteStreamText(stream, "second\nthird");
    // Writing has moved the position to the end, so it has to go back to the start before reading.
    stream.Seek(0);
    EXPECT_EQ(ReadStreamLine(stream), "first");
    EXPECT_EQ(ReadStreamLine(stream), "second");
    // The limit of 3 splits "third", and the position stays behind the "i", so the next call gets
    // "rd".
    EXPECT_EQ(ReadStreamLine(stream, 3), "thi");
    EXPECT_EQ(ReadStreamLine(stream), "rd");
    // At the end of the stream an empty string comes back and no exception is raised, unlike with
    // a closed connection.
    EXPECT_EQ(ReadStreamLine(stream), "");
}

}  // namespace
}  // namespace glp::test
