// Message retrieval transcripts: "TOP n 0" and "RETR n" against the scripted
// server, through the registered part decoders into one message object.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "message/IdMessage.h"
#include "net/IdExceptions.h"
#include "pop3/IdPOP3.h"
#include "tests/support/ScriptedPOP3Session.h"
#include "tests/support/ScriptedServer.h"

namespace glp {
namespace {

using test::ScriptedServer;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// A multipart message with preamble and epilogue, a text part and a base64
// attachment, as the server sends it after "+OK" (dot-stuffed, with ".").
const std::string kMultipart =
    "Subject: Hallo\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"XyZ\"\r\n"
    "\r\n"
    "preamble line\r\n"
    "..dotted preamble\r\n"
    "--XyZ\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "part one\r\n"
    "--XyZ\r\n"
    "Content-Type: application/octet-stream; name=\"a.bin\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "SGFs\r\n"
    "bG8=\r\n"
    "--XyZ--\r\n"
    "epilogue line\r\n"
    ".\r\n";

// Opened in binary mode so that the bytes are compared unchanged. A file that cannot be opened
// gives an empty string, which shows up as a mismatch in the caller.
std::string FileContent(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class Retrieve : public test::ScriptedPOP3Session {
protected:
    Retrieve() { LogIn(); }
    // Decoded attachments are written to files that outlive the message object in these tests, so
    // they are removed here. The cast gives null for a text part, which has no file and is passed
    // over.
    ~Retrieve() override {
        for (int i = 0; i < msg.PartList.Count(); ++i) {
            if (auto* a = dynamic_cast<TIdAttachment*>(&msg.PartList[i])) {
                ::unlink(a->StoragePath.c_str());
            }
        }
    }

    // The next command reads its own reply: nothing of the fetch was left.
    void ExpectInStep() {
        // A line left over from the fetch would be read as the reply to STAT, and the count would
        // fail or differ from 2.
        server.Expect("STAT").Send("+OK 2 320\r\n");
        EXPECT_EQ(pop.QueryCount(), 2);
    }

    TIdMessage msg;
};

TEST_F(Retrieve, TopSkipsTheEmptyLineAndReadsUpToTheDot) {
    // The empty line does not end the reading. What follows it up to the dot is still taken as
    // header, so "X-Late: y" lands in HeaderLines, while the empty line itself is not stored.
    server.Expect("TOP 3 0").Send(
        "+OK\r\nSubject: Hallo\r\nFrom: a@example.org\r\n\r\nX-Late: y\r\n.\r\n");

    EXPECT_TRUE(pop.FetchHeaderOnly(3, msg));

    EXPECT_THAT(msg.HeaderLines, ElementsAre("Subject: Hallo", "From: a@example.org", "X-Late: y"));
    EXPECT_EQ(msg.Subject, "Hallo");
    EXPECT_THAT(msg.Body, IsEmpty());
    EXPECT_EQ(msg.PartList.Count(), 0);
    ExpectInStep();
    EXPECT_TRUE(server.Done());
}

TEST_F(Retrieve, TopAnsweredWithErrRaisesTheServerText) {
    server.Expect("TOP 9 0").Send("-ERR no such message\r\n");

    try {
        pop.FetchHeaderOnly(9, msg);
        FAIL() << "no exception";
    } catch (const EIdProtocolReplyError& e) {
        EXPECT_EQ(e.Message(), " no such message\r\n");
    }
    EXPECT_THAT(msg.HeaderLines, IsEmpty());
}

TEST_F(Retrieve, RetrOfAHeaderOnlyMessageReadsNoBody) {
    // The dot arrives while the header is still being read, with no empty line before it. It must
    // end the whole message; waiting for a body would leave the client hanging.
    server.Expect("RETR 1").Send("+OK\r\nSubject: Hallo\r\n.\r\n");

    EXPECT_TRUE(pop.FetchWhole(1, msg));

    EXPECT_EQ(msg.Subject, "Hallo");
    EXPECT_THAT(msg.Body, IsEmpty());
    ExpectInStep();
    EXPECT_TRUE(server.Done());
}

TEST_F(Retrieve, RetrAnsweredWithErrReturnsFalseWithoutReading) {
    // The extra line after the refusal is bait: it must neither enter the message nor be consumed.
    // ReceiveLine() below fetches it to show that reading stopped after "-ERR".
    server.Expect("RETR 7").Send("-ERR no such message\r\nSubject: not for us\r\n");

    // A refused RETR gives false, whereas a refused TOP raises.
    EXPECT_FALSE(pop.FetchWhole(7, msg));

    EXPECT_THAT(msg.HeaderLines, IsEmpty());
    EXPECT_EQ(pop.ReceiveLine(), "Subject: not for us");
}

TEST_F(Retrieve, RetrAnsweredWithAnUnknownReplyRaisesTheHeaderError) {
    server.Expect("RETR 1").Send("* hello\r\n");

    try {
        pop.FetchWhole(1, msg);
        // C++ takes the first handler that matches, so the reply code error is caught ahead of
        // EIdException to be told apart from it.
        FAIL() << "no exception";
    } catch (const EIdProtocolReplyError& e) {
        FAIL() << "a reply code error, though any reply was allowed: " << e.Message();
    } catch (const EIdException& e) {
        EXPECT_THAT(e.Message(), StartsWith("Nicht erkannter POP3-Response-Header:\n\""));
    }
    EXPECT_THAT(msg.HeaderLines, IsEmpty());
}

TEST_F(Retrieve, MultipartPutsPreambleAndEpilogueIntoBodyAndPartsIntoPartList) {
    server.Expect("RETR 1").Send("+OK\r\n" + kMultipart);

    EXPECT_TRUE(pop.FetchWhole(1, msg));

    // Lines outside the parts are collected in order, preamble first. Dot-stuffing is undone on
    // the way: "..dotted preamble" arrives as ".dotted preamble".
    EXPECT_THAT(msg.Body, ElementsAre("preamble line", ".dotted preamble", "epilogue line"));
    // An ASSERT, since the indexing below needs both parts to exist.
    ASSERT_EQ(msg.PartList.Count(), 2);
    auto* text = dynamic_cast<TIdText*>(&msg.PartList[0]);
    ASSERT_NE(text, nullptr);
    EXPECT_THAT(text->TextLines, ElementsAre("part one"));
    EXPECT_EQ(text->ContentType(), "text/plain");
    auto* file = dynamic_cast<TIdAttachment*>(&msg.PartList[1]);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->SuggestedFileName, "a.bin");
    EXPECT_EQ(file->ContentTransfer(), "base64");
    // The two base64 lines are decoded as one stream, three bytes and then two, with nothing
    // inserted for the line break between them.
    EXPECT_EQ(FileContent(file->StoragePath), "Hallo");
    ExpectInStep();
    EXPECT_TRUE(server.Done());
}

TEST_F(Retrieve, SecondMessageIntoTheSameObjectStartsAfresh) {
    // The first message ends inside its part, so its boundary stays on the
    // stack until the caller resets the message.
    server.Expect("RETR 1")
        .Send(
            "+OK\r\nSubject: Eins\r\nContent-Type: multipart/mixed; boundary=XyZ\r\n\r\n"
            "pre\r\n--XyZ\r\nContent-Type: text/plain\r\n\r\nunfinished\r\n.\r\n")
        .Expect("RETR 2")
        .Send("+OK\r\nSubject: Zwei\r\n\r\nline\r\n--XyZ\r\n.\r\n");

    ASSERT_TRUE(pop.FetchWhole(1, msg));
    ASSERT_EQ(msg.PartList.Count(), 1);
    // Shows that FetchWhole itself leaves the open boundary in place, so the Reset() below has
    // something to clear.
    ASSERT_EQ(msg.BoundaryStack.Count(), 1);

    msg.Reset();
    ASSERT_TRUE(pop.FetchWhole(2, msg));

    EXPECT_EQ(msg.Subject, "Zwei");
    EXPECT_THAT(msg.HeaderLines, ElementsAre("Subject: Zwei"));
    // With no boundary in force the old delimiter is an ordinary line.
    EXPECT_THAT(msg.Body, ElementsAre("line", "--XyZ"));
    EXPECT_EQ(msg.PartList.Count(), 0);
    EXPECT_EQ(msg.BoundaryStack.Count(), 0);
    EXPECT_TRUE(server.Done());
}

TEST_F(Retrieve, ConnectionClosedInTheMiddleReachesTheCallerAndKeepsTheLinesRead) {
    server.Expect("RETR 1").Send("+OK\r\nSubject: Hallo\r\n\r\nfirst\r\nsecond\r\n").Close();

    // No closing dot ever came, so the caller must learn that the message is incomplete. What was
    // read before the break stays in msg, and it is up to the caller to keep or discard it.
    EXPECT_THROW(pop.FetchWhole(1, msg), EIdConnClosedGracefully);

    EXPECT_EQ(msg.Subject, "Hallo");
    EXPECT_THAT(msg.Body, ElementsAre("first", "second"));
}

}  // namespace
}  // namespace glp
