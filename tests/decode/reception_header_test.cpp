// Reading a message's header block: where it ends, what is stored, and the
// read work span around it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode/IdMessageClient.h"
#include "message/IdMessage.h"
#include "net/IdExceptions.h"
#include "tests/decode/ReceptionTestSupport.h"

namespace glp::test {
namespace {

using ::testing::ElementsAreArray;

struct HeaderCase {
    const char* name;
    std::string altEnd;
    std::string wire;  // "rest" follows the block and must stay unread
    std::string endLine;
    std::vector<std::string> headerLines;
};

class HeaderBlock : public ReceptionTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(HeaderBlock, StopsAtItsEndLineAndStoresLinesUnchanged) {
    const HeaderCase& c = GetParam();
    Serve(c.wire + "rest\r\n");

    EXPECT_EQ(client.ReadMessageHeader(msg, c.altEnd), c.endLine);
    EXPECT_THAT(msg.HeaderLines, ElementsAreArray(c.headerLines));
    EXPECT_EQ(msg.Subject, "Hallo");  // the fields were filled from the lines
    EXPECT_EQ(client.ReceiveLine(), "rest");
}

INSTANTIATE_TEST_SUITE_P(
    Reception, HeaderBlock,
    ::testing::Values(
        // Continuation lines are stored as they come; no dot is removed.
        HeaderCase{"EmptyLineEndsBlock",
                   "",
                   "Subject: Hallo\r\nX-Long: a\r\n\tb\r\n..dotted: x\r\n\r\n",
                   "",
                   {"Subject: Hallo", "X-Long: a", "\tb", "..dotted: x"}},
        HeaderCase{
            "DotEndsBlockWithoutEmptyLine", "", "Subject: Hallo\r\n.\r\n", ".", {"Subject: Hallo"}},
        // As after "TOP n 0": the empty line is skipped, later lines are kept.
        HeaderCase{"AltEndSkipsEmptyLineAndReadsOn",
                   ".",
                   "Subject: Hallo\r\n\r\nX-Late: b\r\n\r\n.\r\n",
                   ".",
                   {"Subject: Hallo", "X-Late: b"}},
        // Only the exact alternative end stops; "." and other cases are data.
        HeaderCase{"AltEndIsExactAndReplacesDotRule",
                   "END",
                   "Subject: Hallo\r\nEnd: x\r\n.\r\nEND\r\n",
                   "END",
                   {"Subject: Hallo", "End: x"}},
        // A line that is neither a field nor a continuation ends the header
        // (RFC 5322, 2.2): it is the body's first line, not a header line.
        // An mbox postmark as the first line stays.
        HeaderCase{"LineWithoutColonEndsBlock",
                   "",
                   "From a@b.example Thu Aug 22 12:36:23 2002\r\nSubject: Hallo\r\nX-Old : y\r\n"
                   "no field\r\n",
                   "",
                   {"From a@b.example Thu Aug 22 12:36:23 2002", "Subject: Hallo", "X-Old : y"}},
        HeaderCase{"LineWithoutColonEndsHeaderBeforeAltEnd",
                   ".",
                   "Subject: Hallo\r\n<html>\r\nX-Late: b\r\n.\r\n",
                   ".",
                   {"Subject: Hallo"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReceptionTest, HeaderAndBodyEachRunInOneReadSpanCountingWireBytes) {
    std::vector<std::string> work;
    RecordWork(client, work);
    Serve("A: 1\r\n\r\nx\r\n.\r\n");

    client.ReadMessageHeader(msg, "");
    client.ReadMessageBody(msg, ".");

    EXPECT_THAT(work, ElementsAreArray({"begin read 0", "work 6", "work 8", "end",  //
                                        "begin read 0", "work 3", "work 6", "end"}));
    EXPECT_EQ(client.WorkDepth(wmRead), 0);
}

TEST_F(ReceptionTest, SpansCloseWhenTheConnectionEndsInTheMiddle) {
    std::vector<std::string> work;
    RecordWork(client, work);
    server.Send("A: 1\r\n").Close();
    client.StartConnection();

    EXPECT_THROW(client.ReadMessageHeader(msg, ""), EIdConnClosedGracefully);
    EXPECT_THAT(msg.HeaderLines, ElementsAreArray({"A: 1"}));
    ASSERT_FALSE(work.empty());
    EXPECT_EQ(work.back(), "end");
    EXPECT_EQ(client.WorkDepth(wmRead), 0);
}

}  // namespace
}  // namespace glp::test
