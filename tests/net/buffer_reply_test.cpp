/*
 * Exercises the byte buffers, the reply parser and the socket error tables directly, without a
 * server or a connection. Buffer tests append bytes, take or drop some, and then check what
 * remains visible and how far the consumed front has grown. Parser tests either run from a table
 * of reply lines or apply a sequence of changes to one reply, where each step starts from the
 * state the previous one left. The error tests go from an OS error to a number and from a number
 * to its German text, the part that EIdSocketError puts behind the number in its message.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>

#include "net/IdBuffer.h"
#include "net/IdExceptions.h"
#include "net/IdRFCReply.h"
#include "net/IdStack.h"

namespace glp::test {
namespace {

// The expected sizes need an even CompactThreshold: two chunks must add up to exactly the
// threshold, leaving the 10 extra bytes.
TEST(ManagedBuffer, ConsumesWithoutMovingUntilTheThresholdThenCompacts) {
    TIdManagedBuffer buffer;
    size_t discarded = 0;
    buffer.OnDiscarded = [&](TIdSimpleBuffer*, size_t n) { discarded += n; };
    const size_t chunk = TIdManagedBuffer::CompactThreshold / 2;
    buffer.Append(std::string(TIdManagedBuffer::CompactThreshold + 10, 'x'));

    // Half the threshold is not enough to compact, so the dropped bytes still count as consumed
    // while Size already leaves them out.
    buffer.Discard(chunk);
    EXPECT_EQ(buffer.ConsumedCount(), chunk);
    EXPECT_EQ(buffer.Size(), chunk + 10);

    EXPECT_EQ(buffer.TakeText(chunk), std::string(chunk, 'x'));  // reaches the threshold
    EXPECT_EQ(buffer.ConsumedCount(), 0u);
    EXPECT_EQ(buffer.View(), std::string(10, 'x'));

    buffer.Append("yz");
    buffer.Discard(buffer.Size());  // all consumed: empties outright
    EXPECT_EQ(buffer.Size(), 0u);
    EXPECT_EQ(buffer.ConsumedCount(), 0u);
    // Two halves of the threshold plus the final 12 bytes ("yz" behind the 10 left over). TakeText
    // therefore reports through OnDiscarded just as Discard does, and compacting reports nothing
    // extra.
    EXPECT_EQ(discarded, TIdManagedBuffer::CompactThreshold + 12);
}

// A request for 4 of 3 bytes must fail as a whole: no partial result, and the same bytes can still
// be taken afterwards.
TEST(ManagedBuffer, TakingMoreThanBufferedRaisesAndKeepsTheBytes) {
    TIdManagedBuffer managed;
    TIdSimpleBuffer simple;
    // The cast gives both list elements one pointer type; without it the list's type could not be
    // deduced.
    for (TIdSimpleBuffer* buffer : {static_cast<TIdSimpleBuffer*>(&managed), &simple}) {
        buffer->Append("abc");
        EXPECT_THROW(buffer->TakeText(4), EIdNotEnoughDataInBuffer);
        EXPECT_THROW(buffer->Discard(4), EIdNotEnoughDataInBuffer);
        EXPECT_EQ(buffer->View(), "abc");
        EXPECT_EQ(buffer->TakeText(2), "ab");
        EXPECT_EQ(buffer->View(), "c");
    }
    // One byte is left here. Catching the wider type pins that callers handling connection errors
    // also get a buffer shortage.
    try {
        simple.Discard(9);
        FAIL();
    } catch (const EIdTCPConnectionError& e) {
        EXPECT_STREQ(e.what(), "Nicht genügend Daten im Puffer.");
    }
}

// One row of the parsing table. The name becomes part of the test's name, so it must be unique and
// made of letters and digits.
struct ReplyCase {
    const char* name;
    TStringList lines;
    std::string textCode;
    // 0 when the text code is not a number, as with "+OK".
    int32_t numericCode;
    TStringList text;
};

class ReplyParsing : public testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyParsing, SplitsCodeAndText) {
    TIdRFCReply reply;
    reply.FillFromLines(GetParam().lines);
    EXPECT_EQ(reply.TextCode(), GetParam().textCode);
    EXPECT_EQ(reply.NumericCode(), GetParam().numericCode);
    EXPECT_EQ(reply.Text, GetParam().text);
}

// The text starts at the fifth character. In "+OK 2 320" that skips the blank, but "-ERR" fills
// all four places itself, so its blank stays in the text. A line without text still yields one
// empty entry, while no lines yield no entries.
INSTANTIATE_TEST_SUITE_P(
    Lines, ReplyParsing,
    testing::Values(
        ReplyCase{"OkWithText", {"+OK 2 320"}, "+OK", 0, {"2 320"}},
        ReplyCase{
            "ErrKeepsLeadingBlank", {"-ERR no such message"}, "-ERR", 0, {" no such message"}},
        ReplyCase{"BareOk", {"+OK"}, "+OK", 0, {""}},
        ReplyCase{"MultiLineNumeric", {"250-first", "250 last"}, "250", 250, {"first", "last"}},
        ReplyCase{"ShortCode", {"-ER"}, "-ER", 0, {""}}, ReplyCase{"NoLines", {}, "", 0, {}}),
    [](const testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

// Each setter also updates the other form of the code, so the steps build on each other and their
// order matters.
TEST(RFCReply, CodesFollowEachOther) {
    TIdRFCReply reply;
    reply.SetNumericCode(1);
    EXPECT_EQ(reply.TextCode(), "1");
    reply.SetTextCode("354");
    EXPECT_EQ(reply.NumericCode(), 354);
    reply.SetTextCode("+OK");
    EXPECT_EQ(reply.NumericCode(), 0);
    reply.SetNumericCode(0);  // not > 0: the text code stays
    EXPECT_EQ(reply.TextCode(), "+OK");
    reply.Text = {"x"};
    // The numeric code is 0 at this point, so a copy made from the number alone would lose "+OK".
    TIdRFCReply copy = reply;
    EXPECT_EQ(copy.TextCode(), "+OK");
    EXPECT_EQ(copy.Text, TStringList{"x"});
    reply.ClearReply();
    EXPECT_EQ(reply.NumericCode(), 0);
    EXPECT_EQ(reply.TextCode(), "");
    EXPECT_TRUE(reply.Text.empty());
}

// The line break after the number stays even when the number has no text, as 10093 shows.
TEST(SocketErrorMessage, NumberThenTextOrNothing) {
    EXPECT_STREQ(EIdSocketError(10061).what(), "Socket-Fehler # 10061\r\nVerbindung abgelehnt.");
    EXPECT_STREQ(EIdSocketError(10035).what(),
                 "Socket-Fehler # 10035\r\nDie Operation würde blockieren. ");
    EXPECT_STREQ(EIdSocketError(10093).what(), "Socket-Fehler # 10093\r\n");
    EXPECT_EQ(EIdSocketError(11001).ErrorCode, 11001);
}

// EPIPE shares 10058 with ESHUTDOWN, which the table in the next test covers.
TEST(SocketErrorMapping, OsErrorsBecomeTheDocumentedNumbers) {
    EXPECT_EQ(SocketErrorFromErrno(ECONNREFUSED), 10061);
    EXPECT_EQ(SocketErrorFromErrno(ECONNRESET), 10054);
    EXPECT_EQ(SocketErrorFromErrno(ETIMEDOUT), 10060);
    EXPECT_EQ(SocketErrorFromErrno(EPIPE), 10058);
    EXPECT_EQ(SocketErrorFromErrno(ECONNABORTED), 10053);
    EXPECT_EQ(SocketErrorFromErrno(EHOSTUNREACH), 10065);
    EXPECT_EQ(SocketErrorFromErrno(ENETUNREACH), 10051);
    EXPECT_EQ(SocketErrorFromErrno(EADDRINUSE), 10048);
}

TEST(SocketErrorMapping, EachNumberHasItsTextAndEveryErrnoOfItsRow) {
    struct Row {
        int osError;
        int code;
        const char* text;
    };
    for (const Row& row : {
             Row{ECONNREFUSED, 10061, "Verbindung abgelehnt."},
             Row{EACCES, 10013, "Zugriff verweigert."},
             Row{EPERM, 10013, "Zugriff verweigert."},
             Row{ENOMEM, 10055, "Es ist kein Pufferplatz verfügbar."},
             Row{ESHUTDOWN, 10058,
                 "Nach Schließen des Socket kann weder gesendet noch empfangen werden."},
             Row{EWOULDBLOCK, 10035, "Die Operation würde blockieren. "},
             Row{ENOTEMPTY, 10066, "Verzeichnis ist nicht leer"},
             // Without a counterpart: the value stays and has no text.
             Row{EROFS, EROFS, ""},
         }) {
        SCOPED_TRACE(row.osError);
        EXPECT_EQ(SocketErrorFromErrno(row.osError), row.code);
        // EXPECT_STREQ tells a null pointer from "", so a number without text must give an empty
        // string.
        EXPECT_STREQ(SocketErrorText(row.code), row.text);
    }
    EXPECT_STREQ(SocketErrorText(11001), "Host nicht gefunden.");
    // Resolver codes are separate from errno values and need their own mapping; an unknown name
    // ends up at the number whose text is checked just above.
    EXPECT_EQ(SocketErrorFromResolver(EAI_NONAME, 0), 11001);
    EXPECT_EQ(SocketErrorFromErrno(0), 0);
}

}  // namespace
}  // namespace glp::test
