// POP3 session transcripts against the scripted loopback server: the exact
// lines the client sends, and what it makes of the server's replies.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "net/IdExceptions.h"
#include "pop3/IdPOP3.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/ScriptedPOP3Session.h"
#include "tests/support/ScriptedServer.h"

namespace glp {
namespace {

using test::ScriptedServer;
using ::testing::ElementsAre;

// The message of the exception fn raises, checking its type; "" when none.
template <typename E>
std::string MessageOf(const std::function<void()>& fn) {
    // A handler for E also takes types derived from E, so MessageOf<EIdException> accepts more
    // specific errors too. Another std::exception, or no exception, is recorded as a failure and
    // gives an empty string, so a comparison with a real text then fails as well.
    try {
        fn();
    } catch (const E& e) {
        return e.Message();
    } catch (const std::exception& e) {
        // ADD_FAILURE records the failure and carries on. FAIL() contains a plain return and would
        // not compile in a function that returns a string.
        ADD_FAILURE() << "unexpected exception type: " << e.what();
        return {};
    }
    ADD_FAILURE() << "no exception raised";
    return {};
}

// The base class supplies the client pop, the scripted server and LogIn(). This layer records the
// status events, so a test can check what was reported and in which order.
class POP3Session : public test::ScriptedPOP3Session {
protected:
    POP3Session() {
        pop.OnStatus = [this](TIdComponent*, TIdStatus status, const std::string&) {
            statuses.push_back(status);
        };
    }

    // Status codes in the order reported, starting with the sign-in. A test that wants those of
    // one later call clears the list first.
    std::vector<TIdStatus> statuses;
};

TEST_F(POP3Session, ConstructorSetsPort110AndPlainLogIn) {
    // A client built here rather than the fixture's pop, so the values checked are the ones the
    // constructor left.
    TIdPOP3 fresh;
    EXPECT_EQ(fresh.Port, 110);
    EXPECT_FALSE(fresh.APOP);
}

TEST_F(POP3Session, PlainLogInSendsUserAndPassOnlyAndQuitEndsIt) {
    LogIn();
    EXPECT_TRUE(pop.IsOpen());
    // The script is extended before the call that triggers it, because the call runs on this
    // thread and the server must already know what to do when the line arrives.
    server.Expect("QUIT").Close();
    pop.EndConnection();
    EXPECT_TRUE(server.Done());
    EXPECT_THAT(server.ReceivedLines(), ElementsAre("USER alice", "PASS secret", "QUIT"));
    EXPECT_FALSE(pop.IsOpen());
    // The server closes without answering QUIT, so this code does not come from a reply to QUIT;
    // it shows that the OK is still the last code the client holds.
    EXPECT_EQ(pop.LastReply().NumericCode(), kPOP3ReplyOK);
}

TEST_F(POP3Session, APasswordThatWouldEndThePassLineIsNeverSent) {
    using namespace std::string_literals;
    // The s suffix keeps the length of each literal. Without it "a\0b" would end at the NUL and
    // become the harmless password "a", and the NUL case would test nothing.
    for (const std::string& password : {"a\r\nDELE 1"s, "a\nb"s, "a\0b"s}) {
        ScriptedServer local;
        pop.Port = local.Port();
        pop.Password = Secret(std::string(password));
        // USER is accepted, so the refusal falls at the PASS step. QUIT must still follow: the
        // client ends the session in order instead of just dropping it.
        local.Send("+OK ready\r\n").Expect("USER alice").Send("+OK\r\n").Expect("QUIT").Close();
        try {
            pop.StartConnection();
            ADD_FAILURE() << "signed in";
        } catch (const EIdException& e) {
            EXPECT_STREQ(e.what(), "Ungültiges Zeichen in der Befehlszeile.");
        }
        EXPECT_TRUE(local.Done());
        // Raw bytes are compared, not lines: sent unchecked, "a\r\nDELE 1" would reach the server
        // as "PASS a" followed by a separate command "DELE 1".
        EXPECT_EQ(local.ReceivedBytes(), "USER alice\r\nQUIT\r\n");
    }
}

TEST_F(POP3Session, ApopDigestMatchesTheKnownValue) {
    // The worked example of RFC 1939, then a value from md5sum.
    EXPECT_EQ(TIdPOP3::ApopDigest("<1896.697170952@dbc.mtview.ca.us>", Secret("tanstaaf")),
              "c4c9334bac560ecc979e58001b3e22fb");
    EXPECT_EQ(TIdPOP3::ApopDigest("<abc>", Secret("secret")), "ddcca87b4827e08aea12555955e38caa");
}

TEST_F(POP3Session, ApopLogInSendsTheDigestOfTimestampAndPassword) {
    pop.APOP = true;
    pop.Username = "mrose";
    pop.Password = Secret("tanstaaf");
    // The stamp stands in the middle of the greeting. Only the part from "<" to ">", brackets
    // included, goes into the digest, so " more" after it must have no influence.
    server.Send("+OK POP3 server ready <1896.697170952@dbc.mimecast.com> more\r\n")
        .Expect("APOP mrose 6835f7dba90c1e23aaf416186ff18763")
        .Send("+OK maildrop locked\r\n");
    pop.StartConnection();
    EXPECT_TRUE(server.Done());
    EXPECT_THAT(server.ReceivedLines(), ElementsAre("APOP mrose 6835f7dba90c1e23aaf416186ff18763"));
}

TEST_F(POP3Session, ApopTimestampIsFirstLessThanToTheNextGreaterThan) {
    // The search starts at the first "<" and ends at the next ">". In "hi > <a<b>" the early ">"
    // is passed over and the second "<" is ordinary content, giving "<a<b>". Without a complete
    // pair the result is empty, which the sign-in treats as no timestamp.
    EXPECT_EQ(TIdPOP3::ApopTimestamp("hi <abc> x <def>"), "<abc>");
    EXPECT_EQ(TIdPOP3::ApopTimestamp("hi > <a<b>"), "<a<b>");
    EXPECT_EQ(TIdPOP3::ApopTimestamp("no stamp"), "");
    EXPECT_EQ(TIdPOP3::ApopTimestamp("<unclosed"), "");
}

TEST_F(POP3Session, ApopWithoutTimestampQuitsThenFails) {
    // An opened but unclosed stamp must count the same as none at all; both greetings lead to QUIT
    // and the same message.
    for (const char* greeting : {"+OK ready <abc\r\n", "+OK ready\r\n"}) {
        SCOPED_TRACE(greeting);
        ScriptedServer noStamp;
        pop.Port = noStamp.Port();
        pop.APOP = true;
        noStamp.Send(greeting).Expect("QUIT").Close();
        EXPECT_EQ(MessageOf<EIdException>([&] { pop.StartConnection(); }),
                  "Server unterstützt kein APOP (kein Zeitstempel)");
        EXPECT_TRUE(noStamp.Done());
        EXPECT_FALSE(pop.IsOpen());
    }
}

TEST_F(POP3Session, RefusedLogInQuitsAndCarriesTheServersText) {
    server.Send("+OK ready\r\n")
        .Expect("USER alice")
        .Send("+OK\r\n")
        .Expect("PASS secret")
        .Send("-ERR [AUTH] invalid password\r\n")
        .Expect("QUIT")
        .Close();
    const std::string message = MessageOf<EIdProtocolReplyError>([&] { pop.StartConnection(); });
    // The text is what follows the four characters of "-ERR", untrimmed, so the leading blank and
    // the line end belong to the expected value.
    EXPECT_EQ(message, " [AUTH] invalid password\r\n");
    EXPECT_TRUE(server.Done());
    EXPECT_FALSE(pop.IsOpen());
    EXPECT_EQ(statuses.back(), hsDisconnected);
}

TEST_F(POP3Session, NegativeGreetingQuitsWithoutLoggingIn) {
    // The server answers the greeting with an error, so no USER may follow; QUIT is the single
    // line it receives.
    server.Send("-ERR too busy\r\n").Expect("QUIT").Close();
    EXPECT_EQ(MessageOf<EIdProtocolReplyError>([&] { pop.StartConnection(); }), " too busy\r\n");
    EXPECT_TRUE(server.Done());
    EXPECT_THAT(server.ReceivedLines(), ElementsAre("QUIT"));
}

TEST_F(POP3Session, UnrecognisedGreetingQuitsAndNamesTheReplyText) {
    server.Send("HELLO there\r\n").Expect("QUIT").Close();
    // Four characters are cut off here as well, whatever they are: "HELLO there" loses "HELL" and
    // leaves "O there" with its line end.
    EXPECT_EQ(MessageOf<EIdException>([&] { pop.StartConnection(); }),
              "Nicht erkannter POP3-Response-Header:\n\"O there\r\n\"");
    EXPECT_TRUE(server.Done());
}

TEST_F(POP3Session, UnrecognisedReplyFailsEvenWhenAnyReplyIsAllowed) {
    LogIn();
    server.Expect("NOOP").Send("* hello\r\n");
    // The -1 lets either +OK or -ERR through without an exception, but a line that is neither
    // still raises. The quoted text again lacks the first four characters: "* hello" leaves "llo".
    EXPECT_EQ(MessageOf<EIdException>([&] { pop.RunCommand("NOOP", -1); }),
              "Nicht erkannter POP3-Response-Header:\n\"llo\r\n\"");
    EXPECT_TRUE(server.Done());
}

TEST_F(POP3Session, AnyReplyAllowedReturnsTheClassification) {
    LogIn();
    server.Expect("RETR 7").Send("-ERR no such message\r\n");
    // With -1 the refusal comes back as a return value, where a call that insists on +OK raises
    // EIdProtocolReplyError.
    EXPECT_EQ(pop.RunCommand("RETR 7", -1), kPOP3ReplyERR);
    EXPECT_EQ(pop.LastReply().TextCode(), "2");
}

struct CountCase {
    const char* name;
    const char* reply;
    int32_t count;
};

TEST_F(POP3Session, QueryCountReadsTheNumberBeforeTheFirstBlank) {
    // For "+OK 2 320" the text after the status is cut at its first blank, leaving "2"; the
    // mailbox size 320 is ignored. A bare "+OK" has no text and counts as 0 rather than as a
    // failed conversion, and the case of the status does not matter.
    const CountCase cases[] = {
        {"count and size", "+OK 2 320\r\n", 2},
        {"bare OK", "+OK\r\n", 0},
        {"lower-case ok", "+ok 2 320\r\n", 2},
    };
    LogIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.Expect("STAT").Send(c.reply);
        EXPECT_EQ(pop.QueryCount(), c.count);
    }
    EXPECT_TRUE(server.Done());
}

TEST_F(POP3Session, QueryCountFailures) {
    LogIn();
    // No blank after the number: the text before the blank is empty.
    server.Expect("STAT").Send("+OK 5\r\n");
    EXPECT_EQ(MessageOf<EConvertError>([&] { pop.QueryCount(); }),
              "'' ist kein gültiger Integerwert");
    // Here there is a blank after the first word, so the word itself reaches the conversion and is
    // named in the error.
    server.Expect("STAT").Send("+OK x 5\r\n");
    EXPECT_EQ(MessageOf<EConvertError>([&] { pop.QueryCount(); }),
              "'x' ist kein gültiger Integerwert");
    server.Expect("STAT").Send("-ERR locked\r\n");
    EXPECT_EQ(MessageOf<EIdProtocolReplyError>([&] { pop.QueryCount(); }), " locked\r\n");
    EXPECT_TRUE(server.Done());
}

struct TotalCase {
    const char* name;
    const char* listing;  // what follows the "LIST"
    int32_t total;
};

TEST_F(POP3Session, QueryMailboxTotalSumsTheListingAndStaysInStep) {
    // Sizes are taken from behind the blank of each line: 120 + 200 gives 320. A size that does
    // not convert counts 0, so "3 abc" leaves 120, and an empty line is skipped without ending the
    // listing, 100 + 50 giving 150. A refusal gives -1 instead of the exception that QueryCount
    // raises.
    const TotalCase cases[] = {
        {"two messages", "+OK 2 messages\r\n1 120\r\n2 200\r\n.\r\n", 320},
        {"size not a number counts 0", "+OK\r\n1 120\r\n3 abc\r\n.\r\n", 120},
        {"line without blank is taken whole", "+OK\r\n77\r\n.\r\n", 77},
        {"empty listing", "+OK\r\n.\r\n", 0},
        {"empty line adds nothing", "+OK\r\n1 100\r\n\r\n2 50\r\n.\r\n", 150},
        {"refused", "-ERR not now\r\n", -1},
    };
    LogIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.Expect("LIST").Send(c.listing);
        EXPECT_EQ(pop.QueryMailboxTotal(), c.total);
        // The next command must get its own reply, not a leftover listing line.
        server.Expect("STAT").Send("+OK 9 999\r\n");
        EXPECT_EQ(pop.QueryCount(), 9);
    }
    EXPECT_TRUE(server.Done());
}

TEST_F(POP3Session, QueryMailboxTotalOnABrokenConnectionGivesMinusOne) {
    LogIn();
    // The 15 is the full length of the text: 5 for "+OK" with its line end, 7 for the first entry,
    // 3 for "2 2". The connection thus breaks inside the second entry, and the 120 already read
    // must not be returned as a total.
    server.Expect("LIST").CloseAfter("+OK\r\n1 120\r\n2 2", 15);
    EXPECT_EQ(pop.QueryMailboxTotal(), -1);
}

TEST_F(POP3Session, AnAbandonedListingPassesTheAbandonOn) {
    LogIn();
    test::CountingAntiFreeze antiFreeze;
    // The abandon is requested while the client waits for the rest of a listing that does not
    // come. Unlike a broken connection it must not be turned into -1, or the caller could not tell
    // that the user stopped the operation.
    antiFreeze.onPass = [this](int) { pop.RequestAbandon(); };
    server.Expect("LIST").Send("+OK\r\n1 120\r\n").Stall();
    EXPECT_THROW(pop.QueryMailboxTotal(), EIdOperationAbandoned);
    server.Release();
    EXPECT_FALSE(pop.IsOpen());
}

struct SizeCase {
    const char* name;
    const char* reply;
    int32_t size;
};

// The reply must be the scan listing of the message asked for; the forms
// that are not (another number, no size) are the hostile-server cases.
TEST_F(POP3Session, QueryMessageSizeTakesTheSizeOfItsOwnScanListing) {
    // The number before the size is the message asked for, and text behind the size is ignored.
    // 99999999999 exceeds the int32_t maximum of 2147483647 and gives -1 instead of a wrapped
    // value.
    const SizeCase cases[] = {
        {"number and size", "+OK 3 1234\r\n", 1234},
        {"text after the size", "+OK 3 1234 octets\r\n", 1234},
        {"size past what a size can hold", "+OK 3 99999999999\r\n", -1},
    };
    LogIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.Expect("LIST 3").Send(c.reply);
        EXPECT_EQ(pop.QueryMessageSize(3), c.size);
    }
    // A refusal raises here, while QueryMailboxTotal answers the same kind of refusal with -1.
    server.Expect("LIST 3").Send("-ERR no such message\r\n");
    EXPECT_EQ(MessageOf<EIdProtocolReplyError>([&] { pop.QueryMessageSize(3); }),
              " no such message\r\n");
    EXPECT_TRUE(server.Done());
}

TEST_F(POP3Session, MarkForDeletionSendsDeleAndRaisesOnErr) {
    LogIn();
    server.Expect("DELE 1").Send("+OK message 1 deleted\r\n");
    EXPECT_TRUE(pop.MarkForDeletion(1));
    server.Expect("DELE 2").Send("-ERR message 2 already deleted\r\n");
    const std::string message = MessageOf<EIdProtocolReplyError>([&] { pop.MarkForDeletion(2); });
    EXPECT_EQ(message, " message 2 already deleted\r\n");
    EXPECT_EQ(message.front(), ' ');
    EXPECT_TRUE(server.Done());
}

TEST_F(POP3Session, EndConnectionWhenNotConnectedSendsNothingButReportsBoth) {
    pop.EndConnection();
    // Both events are reported although there was no connection, so a listener waiting for
    // hsDisconnected gets it in this case too.
    EXPECT_THAT(statuses, ElementsAre(hsDisconnecting, hsDisconnected));
}

TEST_F(POP3Session, QuitOnAConnectionTheServerDroppedStillCloses) {
    LogIn();
    server.Reset();
    ASSERT_TRUE(server.Done());
    // Drops the events of the sign-in, so that the last one checked below comes from
    // EndConnection().
    statuses.clear();
    try {
        pop.EndConnection();
    } catch (const EIdException&) {
        // Writing QUIT may fail on the reset connection; it is closed anyway.
    }
    EXPECT_FALSE(pop.IsOpen());
    // An ASSERT, because back() on an empty vector is undefined behaviour.
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), hsDisconnected);
}

}  // namespace
}  // namespace glp
