// Reading a message body: lines outside parts, the NoDecode path, the part
// chain with its text and attachment steps, and failures in the middle.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "decode/IdMessageClient.h"
#include "decode/IdTextLineStream.h"
#include "message/IdMessage.h"
#include "net/IdExceptions.h"
#include "tests/decode/ReceptionTestSupport.h"

namespace glp::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Checks how the client reads a message body from a scripted server: plain lines, chains of parts,
// text cut into lines, and reading that breaks off. Bracketed lines such as "[part text]" and
// "[end]" steer the parts, so the tests need no real encoding. Several tests send a line "rest"
// after the end of the body and read it afterwards, which shows that reading stopped at the right
// line. The failure tests look at what the message still holds after the exception and whether the
// storage files are gone. Two tests drive the text line stream directly, without a connection.
std::string FileContent(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool FileExists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

// Removes the storage files of a test's attachments.
void RemoveStorageFiles(const TIdMessage& msg) {
    for (int i = 0; i < msg.PartList.Count(); ++i) {
        if (auto* a = dynamic_cast<const TIdAttachment*>(&msg.PartList[i])) {
            ::unlink(a->StoragePath.c_str());
        }
    }
}

// One body and the lines it must leave. The name becomes part of the test's name, so it may hold
// only letters, digits and underscores.
struct BodyCase {
    const char* name;
    // The line that ends the body. It is matched exactly, case included: with "END", both "." and
    // "end" are ordinary lines.
    std::string delimiter;
    std::string wire;  // "rest" follows the body and must stay unread
    std::vector<std::string> body;
};

class PlainBody : public ReceptionTest, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(PlainBody, GoesIntoBodyUpToTheDelimiter) {
    const BodyCase& c = GetParam();
    Serve(c.wire + "rest\r\n");

    client.ReadMessageBody(msg, c.delimiter);

    EXPECT_THAT(msg.Body, ElementsAreArray(c.body));
    EXPECT_THAT(msg.PartList.Count(), 0);
    // Fails if reading stopped early or took a line too many.
    EXPECT_EQ(client.ReceiveLine(), "rest");
}

INSTANTIATE_TEST_SUITE_P(
    Reception, PlainBody,
    ::testing::Values(
        // Only a doubled leading dot loses one; a blank line stays.
        BodyCase{"DoubledDotLosesOne",
                 ".",
                 "..a\r\n.b\r\n .\r\n\r\n...\r\n.\r\n",
                 {".a", ".b", " .", "", ".."}},
        BodyCase{"OtherDelimiterIsExact", "END", "x\r\n.\r\nend\r\nEND\r\n", {"x", ".", "end"}},
        BodyCase{"EmptyBody", ".", ".\r\n", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReceptionTest, NoDecodeKeepsEveryLineUndecodedInBody) {
    msg.NoDecode = true;
    Serve("[part text]\r\n..a\r\n[end]\r\n.\r\nrest\r\n");

    client.ReadMessageBody(msg, ".");

    // The part markers stay as plain lines, but the doubled dot still loses one: undoing the dots
    // belongs to reading the lines, not to decoding the parts.
    EXPECT_THAT(msg.Body, ElementsAre("[part text]", ".a", "[end]"));
    EXPECT_EQ(msg.PartList.Count(), 0);
    EXPECT_EQ(client.ReceiveLine(), "rest");
}

TEST_F(ReceptionTest, PartsChainAndLinesAroundThemGoToBody) {
    // The first part has no "[end]": the next part line closes it and continues the chain. "[end]"
    // closes the chain, so "..outro" is a body line again, and the later "[part text]" starts a
    // second chain in the same part list.
    Serve(
        "intro\r\n"
        "[part text]\r\nt1\r\nt2\r\n"
        "[part file pic.bin]\r\nbyte line\r\n[end]\r\n"
        "..outro\r\n"
        "[part text]\r\nlast\r\n[end]\r\n"
        ".\r\nrest\r\n");

    client.ReadMessageBody(msg, ".");

    EXPECT_THAT(msg.Body, ElementsAre("intro", ".outro"));
    ASSERT_EQ(msg.PartList.Count(), 3);

    auto* first = dynamic_cast<TIdText*>(&msg.PartList[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_THAT(first->TextLines, ElementsAre("t1", "t2"));
    EXPECT_EQ(first->ContentType(), "text/x-test");
    EXPECT_EQ(first->ContentTransfer(), "8bit");

    auto* file = dynamic_cast<TIdAttachment*>(&msg.PartList[1]);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->SuggestedFileName, "pic.bin");
    EXPECT_EQ(file->ContentType(), "application/x-test");
    EXPECT_EQ(file->ContentTransfer(), "binary");
    EXPECT_EQ(file->ContentDisposition(), "attachment");
    // The attachment keeps the CR LF of its line, while the text parts hold their lines without
    // line ends.
    EXPECT_EQ(FileContent(file->StoragePath), "byte line\r\n");

    auto* last = dynamic_cast<TIdText*>(&msg.PartList[2]);
    ASSERT_NE(last, nullptr);
    EXPECT_THAT(last->TextLines, ElementsAre("last"));

    EXPECT_EQ(client.ReceiveLine(), "rest");
    RemoveStorageFiles(msg);
}

TEST_F(ReceptionTest, PartThatMeetsTheMessageEndEndsReception) {
    Serve("[part file a.bin]\r\ndata\r\n.\r\nrest\r\n");

    client.ReadMessageBody(msg, ".");

    ASSERT_EQ(msg.PartList.Count(), 1);
    EXPECT_THAT(msg.Body, IsEmpty());
    // The part takes the final "." itself, with no "[end]" before it. It has to pass on that the
    // message is over, or the client would read on and take "rest" as a body line.
    EXPECT_EQ(client.ReceiveLine(), "rest");
    RemoveStorageFiles(msg);
}

struct TextCase {
    const char* name;
    std::string escaped;  // the decoded text, with \r, \n and \0 escaped
    std::vector<std::string> lines;
};

class TextLines : public ReceptionTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(TextLines, AreCutAtEveryKindOfLineEnd) {
    // The text is sent with its line ends escaped, because the connection delivers whole lines: a
    // real CR LF in it would be split before the part could see it.
    Serve("[part raw]\r\n" + GetParam().escaped + "\r\n.\r\n");

    client.ReadMessageBody(msg, ".");

    ASSERT_EQ(msg.PartList.Count(), 1);
    EXPECT_THAT(dynamic_cast<TIdText&>(msg.PartList[0]).TextLines,
                ElementsAreArray(GetParam().lines));
}

// The decoders write in pieces of any size: a CR at the end of one write
// and the LF at the start of the next are one line end.
TEST(TextLineStream, CutsTheSameWhetherWrittenWholeOrByteByByte) {
    using E = TLineEnd;
    struct Case {
        std::string text;
        std::vector<std::string> lines;
        // One entry for each line, in the same order. None marks a last line that stops without a
        // line end.
        std::vector<TLineEnd> ends;
    };
    // In "a\r\r\nb" the first CR is followed by another CR, so it ends a line alone; the second CR
    // forms one end with the LF. That gives "a", an empty line and "b". "a\n\rb" also holds two
    // ends, since LF before CR is no pair.
    const Case cases[] = {{"a\r\nb", {"a", "b"}, {E::CrLf, E::None}},
                          {"a\rb\nc", {"a", "b", "c"}, {E::Cr, E::Lf, E::None}},
                          {"a\n\rb", {"a", "", "b"}, {E::Lf, E::Cr, E::None}},
                          {"a\r\n", {"a"}, {E::CrLf}},
                          {"\r\n\r\nx\n\n", {"", "", "x", ""}, {E::CrLf, E::CrLf, E::Lf, E::Lf}},
                          {"a\r\r\nb", {"a", "", "b"}, {E::Cr, E::CrLf, E::None}},
                          {"", {}, {}}};
    for (const Case& c : cases) {
        // The first size exceeds the text and so writes it in one go. Pieces of two split "a\r\nb"
        // into "a\r" and "\nb", right between CR and LF; pieces of one split every pair.
        for (const size_t piece : {c.text.size() + 1, size_t{2}, size_t{1}}) {
            TIdTextLineStream stream;
            for (size_t at = 0; at < c.text.size(); at += piece)
                stream.WriteString(std::string_view(c.text).substr(at, piece));
            TIdMessageParts parts;
            TIdText& part = TIdText::Create(parts);
            // A last line without a line end, such as "b" in "a\r\nb", has to be handed over here
            // at the latest, since nothing is written after this.
            stream.MoveInto(part);
            EXPECT_THAT(part.TextLines, ElementsAreArray(c.lines))
                << testing::PrintToString(c.text) << " in pieces of " << piece;
            EXPECT_THAT(part.LineEnds, ElementsAreArray(c.ends))
                << testing::PrintToString(c.text) << " in pieces of " << piece;
        }
    }
}

// A long text is kept in blocks of lines that are joined at the end: the
// lines keep their order and their ends across the blocks.
TEST(TextLineStream, KeepsTheOrderOfManyLines) {
    constexpr int kLines = 10000;
    std::string text;
    std::vector<std::string> lines;
    std::vector<TLineEnd> ends;
    for (int i = 0; i < kLines; ++i) {
        lines.push_back("line " + std::to_string(i));
        // Every third line ends in a lone LF, so a block joined in the wrong place shifts the
        // pattern and shows in the ends as well as in the lines.
        ends.push_back(i % 3 == 0 ? TLineEnd::Lf : TLineEnd::CrLf);
        text += lines.back() + (i % 3 == 0 ? "\n" : "\r\n");
    }
    TIdTextLineStream stream;
    constexpr size_t kPiece = 7;
    for (size_t at = 0; at < text.size(); at += kPiece)
        stream.WriteString(std::string_view(text).substr(at, kPiece));
    TIdMessageParts parts;
    TIdText& part = TIdText::Create(parts);
    stream.MoveInto(part);
    EXPECT_EQ(part.TextLines, lines);
    EXPECT_EQ(part.LineEnds, ends);
}

// The backslashes are doubled so that the escapes reach the part as text. NulIsKept gives its
// middle line a length of 3, because a plain literal would stop at the NUL. A line end at the very
// end opens no further line, while one in the middle can leave an empty line.
INSTANTIATE_TEST_SUITE_P(
    Reception, TextLines,
    ::testing::Values(TextCase{"CrLf", "a\\r\\nb", {"a", "b"}},
                      TextCase{"LoneCrAndLoneLf", "a\\rb\\nc", {"a", "b", "c"}},
                      TextCase{"LfCrIsTwoLineEnds", "a\\n\\rb", {"a", "", "b"}},
                      TextCase{"FinalLineEndAddsNoLine", "a\\r\\n", {"a"}},
                      TextCase{"EmptyLinesInside", "\\r\\n\\r\\nx\\n\\n", {"", "", "x", ""}},
                      TextCase{
                          "NulIsKept", "a\\r\\nb\\0c\\r\\nd", {"a", std::string("b\0c", 3), "d"}},
                      TextCase{"NoText", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReceptionTest, UnknownPartKindFailsAndKeepsWhatCameBefore) {
    Serve("pre\r\n[part text]\r\nkept\r\n[part unknown]\r\nx\r\n.\r\n");

    try {
        client.ReadMessageBody(msg, ".");
        // Reached only if nothing was thrown; without it, a missing exception would let the test
        // go on to the checks below.
        FAIL() << "no exception";
    } catch (const EIdException& e) {
        EXPECT_EQ(e.Message(), "Unbekannter Typ von Botschaftsteil.");
    }
    EXPECT_THAT(msg.Body, ElementsAre("pre"));
    // The text part was complete before the unknown one came, and the unknown one adds nothing to
    // the list.
    EXPECT_EQ(msg.PartList.Count(), 1);
    // Zero means that each piece of read work begun was also ended, although an exception left the
    // call.
    EXPECT_EQ(client.WorkDepth(wmRead), 0);
}

TEST_F(ReceptionTest, FailingAttachmentKeepsEarlierPartsAndLeavesNoStorageFile) {
    // The list of written paths is shared between tests, so it is emptied first; otherwise the
    // count below would include files of earlier ones.
    WrittenStoragePaths().clear();
    Serve(
        "pre\r\n[part text]\r\nkept\r\n"
        "[part file lost.bin]\r\nhalf of it\r\n[fail]\r\n.\r\n");

    try {
        client.ReadMessageBody(msg, ".");
        FAIL() << "no exception";
    } catch (const EIdException& e) {
        EXPECT_EQ(e.Message(), kTestPartFailure);
    }
    EXPECT_THAT(msg.Body, ElementsAre("pre"));
    ASSERT_EQ(msg.PartList.Count(), 1);
    EXPECT_THAT(dynamic_cast<TIdText&>(msg.PartList[0]).TextLines, ElementsAre("kept"));
    // Exactly one path shows that the attachment had really begun to be stored. Only then does the
    // missing file below prove that it was removed again.
    ASSERT_EQ(WrittenStoragePaths().size(), 1u);
    EXPECT_FALSE(FileExists(WrittenStoragePaths()[0]));
    EXPECT_EQ(client.WorkDepth(wmRead), 0);
}

// A message cut off by the server, with the body lines and the number of parts that must survive.
struct ClosureCase {
    const char* name;
    std::string wire;  // then the server closes
    std::vector<std::string> body;
    int parts;
};

class ClosedMidMessage : public ReceptionTest, public ::testing::WithParamInterface<ClosureCase> {};

TEST_P(ClosedMidMessage, RaisesToTheCallerAndKeepsWhatWasStored) {
    const ClosureCase& c = GetParam();
    WrittenStoragePaths().clear();
    std::vector<std::string> work;
    RecordWork(client, work);
    // The close follows the last byte at once, so the client finds the end of the connection where
    // it expects a further line or the final ".".
    server.Send(c.wire).Close();
    client.StartConnection();

    EXPECT_THROW(client.ReadMessageBody(msg, "."), EIdConnClosedGracefully);

    EXPECT_THAT(msg.Body, ElementsAreArray(c.body));
    EXPECT_EQ(msg.PartList.Count(), c.parts);
    // For the row with plain lines only, no path is recorded and the loop checks nothing.
    for (const std::string& path : WrittenStoragePaths()) EXPECT_FALSE(FileExists(path));
    ASSERT_FALSE(work.empty());
    // The listener has to hear the end of the work even when the call leaves by an exception, or a
    // progress display would stay open.
    EXPECT_EQ(work.back(), "end");
    EXPECT_EQ(client.WorkDepth(wmRead), 0);
}

// In InsideAnAttachment the text part is finished by the part line after it and is kept. The
// attachment is still open when the connection closes, so it does not count and its file must be
// gone.
INSTANTIATE_TEST_SUITE_P(
    Reception, ClosedMidMessage,
    ::testing::Values(ClosureCase{"InPlainLines", "a\r\nb\r\n", {"a", "b"}, 0},
                      ClosureCase{"InsideAnAttachment",
                                  "a\r\n[part text]\r\nt\r\n[part file f.bin]\r\ndata\r\n",
                                  {"a"},
                                  1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace glp::test
