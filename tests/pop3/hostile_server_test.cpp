// What a hostile server or broken mail can make the client do: every limit
// holds (memory, disk, counts), a limit leaves no storage file and no
// connection out of step behind, damaged mail still shows, and deletions are
// reported only when the server confirmed them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "base/IdLimits.h"
#include "base/IdTempFile.h"
#include "message/IdMessage.h"
#include "net/IdExceptions.h"
#include "pop3/IdPOP3.h"
#include "tests/support/ScriptedServer.h"

namespace glp {
namespace {

using test::ScriptedServer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Runs a POP3 client against a scripted server, usually with one table of bad replies or broken
// messages per test. The fixture logs the client in first; a row then queues what the server
// expects and sends, makes the client call and checks the result or the exception. The script has
// to be queued before the call that waits for it. Rows of a test share one client, server and
// message object, so they restore limits, reset the message and log in again where the row before
// ended the connection. Attachments land in files on disk, which the tests compare by name, read
// back and unlink.
std::string FileContent(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The storage files reception made so far (prefix "GLP").
std::set<std::string> StorageFiles() {
    std::set<std::string> names;
    // A directory that cannot be opened gives an empty set, the same result as a directory without
    // matching files.
    if (DIR* dir = ::opendir(TemporaryDirectory().c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.starts_with("GLP")) names.insert(name);
        }
        ::closedir(dir);
    }
    return names;
}

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The empty line at the end closes the message header, so whatever is appended is already body.
// With boundary=b, each part has to start with the line "--b".
const std::string kMixed = "Content-Type: multipart/mixed; boundary=b\r\n\r\n";

// Builds one part from its delimiter line to its content, without a closing delimiter. The caller
// appends the next part or "--b--", and content must end in a line break if that delimiter is to
// start a line of its own.
std::string Attachment(const std::string& name, const std::string& encoding,
                       const std::string& content) {
    return "--b\r\nContent-Type: application/octet-stream; name=\"" + name +
           "\"\r\nContent-Transfer-Encoding: " + encoding + "\r\n\r\n" + content;
}

class Hostile : public ::testing::Test {
protected:
    // Storage files go to a directory of this process's own: the tests
    // compare what is left there, and tests running beside them make and
    // remove their own files in the shared temporary directory. The
    // directory is read once per process, so this holds where these tests
    // run first, as ctest runs them (one test a process).
    static std::string& PrivateDir() {
        // Stays empty until SetUpTestSuite has made the directory; TearDownTestSuite takes empty
        // as "nothing to remove".
        static std::string dir;
        return dir;
    }
    static void SetUpTestSuite() {
        std::string pattern = "/tmp/glp-hostile-XXXXXX";
        // mkdtemp writes the final name over the X characters, so it needs the string's own
        // writable buffer. If it fails, TMPDIR stays as it was and the tests run in the ordinary
        // temporary directory.
        if (::mkdtemp(pattern.data()) == nullptr) return;
        PrivateDir() = pattern;
        ::setenv("TMPDIR", pattern.c_str(), 1);
    }
    static void TearDownTestSuite() {
        // rmdir removes only an empty directory, so a storage file that a test left behind keeps
        // the directory in place. The result is not checked.
        if (!PrivateDir().empty()) ::rmdir(PrivateDir().c_str());
    }

    Hostile() {
        pop.Host = ScriptedServer::Host();
        pop.Port = server.Port();
        pop.Username = "alice";
        pop.Password = Secret("secret");
        // Longer than the 3000 ms stalls in the limit tests, so that a read timeout does not come
        // before the limit they look for.
        pop.ReadTimeout = 5000;
        // Queued before StartConnection, which needs the greeting and the log-in replies to
        // finish.
        server.GreetAndAcceptLogIn("alice", "secret");
        pop.StartConnection();
    }
    // Runs after a failed assertion too, so files of a test that returned early are also removed.
    // Only attachments have a StoragePath, hence the cast; other parts give null and are skipped.
    ~Hostile() override {
        for (int i = 0; i < msg.PartList.Count(); ++i)
            if (auto* a = dynamic_cast<TIdAttachment*>(&msg.PartList[i]))
                ::unlink(a->StoragePath.c_str());
    }

    // Members are destroyed in reverse order: the message and the client go first, and the server
    // outlives the client connected to it.
    ScriptedServer server;
    TIdPOP3 pop;
    TIdMessage msg;
};

struct LimitCase {
    const char* name;
    // Applied after the defaults are restored, so it names just the limit under test. It does
    // nothing where the announced size alone sets the bound.
    std::function<void(TIdPOP3&)> tighten;
    std::string retrReply;  // what the server sends after "RETR 1"
    std::string_view limitName;
};

TEST_F(Hostile, EachLimitFailsTheFetchDropsTheConnectionAndLeavesNoFile) {
    const std::string bigPart = Repeat("0123456789abcdef0123456789abcdef\r\n", 40);  // 1360 B
    // No reply here has the closing "." line, so no row can end as a complete message. Sizes are
    // chosen to pass the limit clearly: five header lines of 49 bytes make 245 against 100, and
    // bigPart's 1360 bytes go past 1000. The row with the announced size sends lines of 1024
    // bytes, at least one more than the 10 announced octets plus the margin can hold.
    const LimitCase cases[] = {
        {"header block", [](TIdPOP3& p) { p.MaxHeaderBytes = 100; },
         "+OK\r\n" + Repeat("X-Pad: 0123456789012345678901234567890123456789\r\n", 5),
         kHeaderLimitName},
        {"a part's header block", [](TIdPOP3& p) { p.MaxHeaderBytes = 100; },
         "+OK\r\n" + kMixed + "--b\r\n" + Repeat("X-Part: 0123456789012345678901234567890\r\n", 5),
         kHeaderLimitName},
        {"body text outside parts", [](TIdPOP3& p) { p.MaxTextBytes = 1000; },
         "+OK\r\nSubject: s\r\n\r\n" + bigPart, kTextLimitName},
        {"text parts", [](TIdPOP3& p) { p.MaxTextBytes = 1000; },
         "+OK\r\n" + kMixed + "--b\r\nContent-Type: text/plain\r\n\r\n" + bigPart, kTextLimitName},
        {"one endless line", [](TIdPOP3& p) { p.MaxTextBytes = 40000; },
         "+OK\r\nSubject: s\r\n\r\n" + std::string(50000, 'x'), kTextLimitName},
        {"attachment storage", [](TIdPOP3& p) { p.MaxAttachmentBytes = 1000; },
         "+OK\r\n" + kMixed + Attachment("a.bin", "7bit", bigPart), kAttachmentLimitName},
        {"attachment storage beyond the announced size", [](TIdPOP3&) {},
         "+OK 10 octets\r\n" + kMixed +
             Attachment("a.bin", "7bit",
                        Repeat(std::string(1022, 'z') + "\r\n",
                               static_cast<int>(TIdPOP3::kAnnouncedSizeMarginBytes / 1024) + 2)),
         kAttachmentLimitName},
        {"MIME nesting", [](TIdPOP3& p) { p.MaxMimeNesting = 3; },
         "+OK\r\nContent-Type: multipart/mixed; boundary=b0\r\n\r\n" +
             [] {
                 std::string s;
                 // Each round opens a multipart inside the one before: "--b0" declares b1, "--b1"
                 // declares b2, and so on to b5. With the outer header that is six levels against
                 // a limit of 3.
                 for (int i = 0; i < 5; ++i)
                     s += "--b" + std::to_string(i) +
                          "\r\nContent-Type: multipart/mixed; boundary=b" + std::to_string(i + 1) +
                          "\r\n\r\n";
                 return s;
             }(),
         kNestingLimitName},
        {"parts", [](TIdPOP3& p) { p.MaxParts = 2; },
         "+OK\r\n" + kMixed + Repeat("--b\r\nContent-Type: text/plain\r\n\r\nx\r\n", 3),
         kPartsLimitName},
    };
    // Taken once, before the first row, so a file left by one row also shows up in the comparisons
    // of the rows after it.
    const std::set<std::string> filesBefore = StorageFiles();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh client supplies the default limits. Without this reset a row would inherit the
        // tight limit of the row before and could stop at the wrong one; a row that tightens a
        // further limit needs its own reset line here.
        TIdPOP3 defaults;
        pop.MaxHeaderBytes = defaults.MaxHeaderBytes;
        pop.MaxTextBytes = defaults.MaxTextBytes;
        pop.MaxAttachmentBytes = defaults.MaxAttachmentBytes;
        pop.MaxMimeNesting = defaults.MaxMimeNesting;
        pop.MaxParts = defaults.MaxParts;
        c.tighten(pop);
        // The first row uses the fixture's connection. Later rows need a new one, because reaching
        // a limit closes it.
        if (!pop.IsOpen()) {
            server.AcceptNext().GreetAndAcceptLogIn("alice", "secret");
            pop.StartConnection();
        }
        // The server would go on for ever; the client stops at the limit.
        server.Expect("RETR 1").Send(c.retrReply).Stall(std::chrono::milliseconds(3000));
        msg.Reset();
        try {
            pop.FetchWhole(1, msg);
            // A try block instead of EXPECT_THROW, because the text of the exception has to be
            // checked: several limits share one type and only the name in the message tells them
            // apart. An exception of another type leaves the test and fails it.
            ADD_FAILURE() << "no limit reached";
        } catch (const EIdLimitExceeded& e) {
            EXPECT_THAT(e.Message(), HasSubstr(std::string(c.limitName)));
        }
        server.Release();
        EXPECT_FALSE(pop.IsOpen()) << "the rest of the message is unread: out of step";
        EXPECT_EQ(StorageFiles(), filesBefore);
    }
}

struct CountCase {
    const char* name;
    const char* command;
    const char* reply;
};

TEST_F(Hostile, ImpossibleCountsAndSizesAreRefused) {
    pop.MaxMessageCount = 1000;
    const CountCase cases[] = {
        {"negative count", "STAT", "+OK -5 100\r\n"},
        {"negative mailbox size", "STAT", "+OK 5 -100\r\n"},
        {"count above the limit", "STAT", "+OK 2147483647 0\r\n"},
    };
    // There is no new log-in between rows: a refused STAT reply is a complete line, so the same
    // connection has to serve the next row and the LIST after the loop. The last count,
    // 2147483647, still fits an int32_t and is therefore refused by the limit of 1000, not for
    // overflow.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.Expect(c.command).Send(c.reply);
        EXPECT_THROW(pop.QueryCount(), EIdException);
    }
    server.Expect("LIST").Send("+OK\r\n1 100\r\n2 -50\r\n.\r\n");
    // A negative size makes the total unknown, reported as -1 instead of an exception. The listing
    // is still read to its "." line, since the next LIST runs on the same connection.
    EXPECT_EQ(pop.QueryMailboxTotal(), -1);
    // An endless listing stops at the count limit.
    server.Expect("LIST").Send("+OK\r\n" + Repeat("1 100\r\n", 1001)).Stall();
    // 1001 lines are one more than MaxMessageCount allows. All carry the number 1, so the limit
    // has to count lines and not distinct messages.
    EXPECT_THROW(pop.QueryMailboxTotal(), EIdLimitExceeded);
    server.Release();
    EXPECT_FALSE(pop.IsOpen());
}

struct OutOfStepCase {
    const char* name;
    const char* command;
    std::string reply;
};

// A reply that cannot answer the command sent means every later reply
// belongs to some other command: the connection goes, so no message can be
// shown with another message's size or header.
TEST_F(Hostile, RepliesThatCannotAnswerTheirCommandDropTheConnection) {
    // The UIDL rows are queried with a count of 2, so the valid message numbers are 1 and 2; 3 and
    // 0 lie just outside. The LIST rows ask for message 1, which makes a well-formed answer about
    // message 2 wrong as well.
    const OutOfStepCase cases[] = {
        {"scan listing of another message", "LIST 1", "+OK 2 90\r\n"},
        {"bare +OK where a size belongs", "LIST 1", "+OK\r\n"},
        {"number without a size", "LIST 1", "+OK 1\r\n"},
        {"size that is no number", "LIST 1", "+OK 1 x\r\n"},
        {"negative size", "LIST 1", "+OK 1 -20\r\n"},
        {"unique id missing", "UIDL", "+OK\r\n1\r\n.\r\n"},
        {"two words as unique id", "UIDL", "+OK\r\n1 a b\r\n.\r\n"},
        {"unique id with a control character", "UIDL", "+OK\r\n1 a\x01\r\n.\r\n"},
        {"message number past the count", "UIDL", "+OK\r\n3 abc\r\n.\r\n"},
        {"message number zero", "UIDL", "+OK\r\n0 abc\r\n.\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!pop.IsOpen()) {
            server.AcceptNext().GreetAndAcceptLogIn("alice", "secret");
            pop.StartConnection();
        }
        server.Expect(c.command).Send(c.reply);
        std::map<int32_t, std::string> ids;
        try {
            // The view makes this a comparison of text; two const char* would compare addresses.
            if (std::string_view(c.command) == "UIDL") {
                pop.QueryUniqueIds(2, ids);
            } else {
                pop.QueryMessageSize(1);
            }
            ADD_FAILURE() << "accepted";
        } catch (const EIdPOP3OutOfStep& e) {
            // The exception has to quote the command whose reply did not fit, for example "LIST 1"
            // with its quotation marks.
            EXPECT_THAT(e.Message(), HasSubstr(std::string("\"") + c.command + "\""));
        }
        EXPECT_FALSE(pop.IsOpen());
    }
    // The forms that are right still pass, trailing text after a size and
    // blanks after an id included.
    server.AcceptNext().GreetAndAcceptLogIn("alice", "secret");
    pop.StartConnection();
    server.Expect("LIST 2").Send("+OK 2 90 octets\r\n");
    EXPECT_EQ(pop.QueryMessageSize(2), 90);
    // 70 characters is the longest id accepted; the next test refuses 71. '!' and '~' are the
    // first and last printable ASCII characters after the blank, so both ends of the range are
    // covered.
    server.Expect("UIDL").Send("+OK\r\n1 " + std::string(70, '~') + "\r\n2 !x \r\n.\r\n");
    std::map<int32_t, std::string> ids;
    ASSERT_TRUE(pop.QueryUniqueIds(2, ids));
    EXPECT_EQ(ids, (std::map<int32_t, std::string>{{1, std::string(70, '~')}, {2, "!x"}}));
}

TEST_F(Hostile, TheUniqueIdListingIsBoundedByTheCountAndTheIdLength) {
    // The endless listing repeats number 1, which would leave the map at one entry for ever, so
    // the limit must count lines. In the last row "3 c" is also a number past the count, yet the
    // count limit is expected: the line is counted before its number is judged.
    const struct {
        const char* name;
        std::string listing;  // sent after "+OK"; the server then stalls
        std::string_view limitName;
    } cases[] = {
        {"an id past 70 characters", "1 " + std::string(71, 'u') + "\r\n",
         kUniqueIdLengthLimitName},
        {"an endless listing", Repeat("1 same\r\n", 100000), kUniqueIdCountLimitName},
        {"more ids than messages", "1 a\r\n2 b\r\n3 c\r\n.\r\n", kUniqueIdCountLimitName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!pop.IsOpen()) {
            server.AcceptNext().GreetAndAcceptLogIn("alice", "secret");
            pop.StartConnection();
        }
        server.Expect("UIDL").Send("+OK\r\n" + c.listing).Stall(std::chrono::milliseconds(3000));
        std::map<int32_t, std::string> ids;
        try {
            pop.QueryUniqueIds(2, ids);
            ADD_FAILURE() << "no limit reached";
        } catch (const EIdLimitExceeded& e) {
            EXPECT_THAT(e.Message(), HasSubstr(std::string(c.limitName)));
        }
        server.Release();
        EXPECT_FALSE(pop.IsOpen());
    }
}

struct QuitCase {
    const char* name;
    bool mark;
    std::function<void(ScriptedServer&)> answerQuit;
    TIdPOP3::TQuitOutcome outcome;
};

TEST_F(Hostile, DeletionsCountOnlyWhenQuitIsConfirmed) {
    const QuitCase cases[] = {
        {"confirmed", true, [](ScriptedServer& s) { s.Send("+OK bye\r\n"); },
         TIdPOP3::TQuitOutcome::Confirmed},
        {"refused", true, [](ScriptedServer& s) { s.Send("-ERR cannot delete\r\n"); },
         TIdPOP3::TQuitOutcome::NotConfirmed},
        {"dropped", true, [](ScriptedServer& s) { s.Close(); },
         TIdPOP3::TQuitOutcome::NotConfirmed},
        {"held past the read limit", true,
         [](ScriptedServer& s) { s.Stall(std::chrono::milliseconds(2000)); },
         TIdPOP3::TQuitOutcome::NotConfirmed},
        {"nothing marked", false, [](ScriptedServer&) {}, TIdPOP3::TQuitOutcome::NothingMarked},
    };
    // Short against the 2000 ms for which one row holds back the QUIT reply, so that row ends in a
    // read timeout.
    pop.ReadTimeout = 300;
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture has logged in for the first row. Each row ends its session with
        // EndConnection, so all later ones connect again.
        if (!first) {
            server.AcceptNext().GreetAndAcceptLogIn("alice", "secret");
            pop.StartConnection();
        }
        first = false;
        if (c.mark) {
            server.Expect("DELE 1").Send("+OK\r\n");
            pop.MarkForDeletion(1);
        }
        server.Expect("QUIT");
        // Adds the server's answer behind the expected QUIT. The row without a mark adds none and
        // still expects NothingMarked: with no deletion at stake, a missing reply is not a
        // failure.
        c.answerQuit(server);
        // Stands outside a try block on purpose: a refusal, a dropped connection or a timeout must
        // not throw here but show in QuitOutcome.
        pop.EndConnection();
        server.Release();
        EXPECT_EQ(pop.QuitOutcome(), c.outcome);
        // The failure text is filled exactly when the outcome is NotConfirmed, and empty for the
        // other two.
        EXPECT_EQ(pop.QuitFailure().empty(), c.outcome != TIdPOP3::TQuitOutcome::NotConfirmed);
    }
}

struct MailCase {
    const char* name;
    std::string message;  // after "+OK", up to and including "."
    std::function<void(const TIdMessage&)> check;
};

const TIdText& TextPart(const TIdMessage& m, int i) {
    // Casting to a reference throws std::bad_cast when the part has another type, so a wrongly
    // classified part fails the test at this point.
    return dynamic_cast<const TIdText&>(m.PartList[i]);
}
const TIdAttachment& AttachmentPart(const TIdMessage& m, int i) {
    return dynamic_cast<const TIdAttachment&>(m.PartList[i]);
}

TEST_F(Hostile, BrokenMailStillShows) {
    const MailCase cases[] = {
        {"a NUL keeps the text after it",
         kMixed + "--b\r\nContent-Type: text/plain\r\n\r\nbo" + std::string(1, '\0') +
             "dy\r\n--b--\r\n.\r\n",
         [](const TIdMessage& m) {
             // The length is given because a string built from the literal alone would end at the
             // NUL, after "bo".
             EXPECT_THAT(TextPart(m, 0).TextLines, ElementsAre(std::string("bo\0dy", 5)));
         }},
        {"without a boundary no line starts a part",
         "Subject: plain\r\n\r\nsig\r\n--\r\n----\r\nend\r\n.\r\n",
         [](const TIdMessage& m) {
             // With no boundary declared, "--" plus an empty boundary would match the signature
             // line "--". It has to stay body text.
             EXPECT_EQ(m.PartList.Count(), 0);
             EXPECT_THAT(m.Body, ElementsAre("sig", "--", "----", "end"));
         }},
        {"base64 with an incomplete last group",
         kMixed + Attachment("a", "base64", "SGFs\r\nbG8gV\r\n29y\r\n--b--\r\n.\r\n"),
         [](const TIdMessage& m) {
             // "SGFsbG8gV29y" split anyhow over lines, then a 2-character tail.
             EXPECT_EQ(FileContent(AttachmentPart(m, 0).StoragePath), "Hallo Wor");
             EXPECT_EQ(AttachmentPart(m, 0).DecodeError, "");
         }},
        {"a line longer than the line limit",
         "Subject: long\r\n\r\n" + std::string(48000, 'l') + "\r\nnext\r\n.\r\n",
         [](const TIdMessage& m) {
             // The long line must come back as one Body entry, not as the pieces it was read in,
             // and the line after it stays separate.
             EXPECT_THAT(m.Body, ElementsAre(std::string(48000, 'l'), "next"));
         }},
        {"a long line in a text part is joined",
         kMixed + "--b\r\nContent-Type: text/plain\r\n\r\n" + std::string(40000, 't') +
             "\r\n--b--\r\n.\r\n",
         [](const TIdMessage& m) {
             EXPECT_THAT(TextPart(m, 0).TextLines, ElementsAre(std::string(40000, 't')));
         }},
        {"the line break before a delimiter belongs to the delimiter",
         kMixed + Attachment("m.txt", "7bit", "a simple kind of mirror\r\nto reflect\r\n") +
             Attachment("q.txt", "quoted-printable", "soft=\r\n break=3D\r\n\r\n") +
             "--b--\r\n.\r\n",
         [](const TIdMessage& m) {
             // The content ends in "reflect" plus a line break, and that last break is not stored.
             EXPECT_EQ(FileContent(AttachmentPart(m, 0).StoragePath),
                       "a simple kind of mirror\r\nto reflect");
             // "soft=" and its line break join with " break", and =3D decodes to "=". Of the two
             // line breaks that follow, the first is content and the second goes with the
             // delimiter.
             EXPECT_EQ(FileContent(AttachmentPart(m, 1).StoragePath), "soft break=\r\n");
         }},
        {"an undecodable part costs that part only",
         "Subject: uue\r\n\r\nbefore\r\nbegin 644 bad.bin\r\n!!!!!!\r\nend\r\nafter\r\n.\r\n",
         [](const TIdMessage& m) {
             // ASSERT, because the next line indexes the part. It returns from this lambda only,
             // so the loop still unlinks the files.
             ASSERT_EQ(m.PartList.Count(), 1);
             EXPECT_THAT(m.PartList[0].DecodeError, HasSubstr("UUE"));
             // The lines from "begin" to "end" leave the body even though decoding failed; the
             // text on both sides stays.
             EXPECT_THAT(m.Body, ElementsAre("before", "after"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        msg.Reset();
        server.Expect("RETR 1").Send("+OK\r\n" + c.message);
        ASSERT_TRUE(pop.FetchWhole(1, msg));
        c.check(msg);
        // Done in every row, because the destructor sees only the parts msg holds at the end of
        // the test.
        for (int i = 0; i < msg.PartList.Count(); ++i)
            if (auto* a = dynamic_cast<TIdAttachment*>(&msg.PartList[i]))
                ::unlink(a->StoragePath.c_str());
        // The dialogue is still in step.
        server.Expect("NOOP").Send("+OK\r\n");
        pop.RunCommand("NOOP");
    }
    msg.Reset();
}

TEST_F(Hostile, AWorkHandlerThatRaisesInCollectLinesReachesTheCaller) {
    // Both raise: the end of the work span runs while the first error
    // unwinds, which must not end the process.
    pop.OnWork = [](TIdComponent*, TWorkMode, int32_t) { throw EIdException("work"); };
    // Both handlers throw the same type, so the test shows that an EIdException arrives, not which
    // of the two.
    pop.OnWorkEnd = [](TIdComponent*, TWorkMode) { throw EIdException("work end"); };
    // No Expect comes first: CollectLines only reads and sends no command.
    server.Send("a\r\nb\r\n.\r\n");
    TStringList lines;
    EXPECT_THROW(pop.CollectLines(&lines, ".", false), EIdException);
}

}  // namespace
}  // namespace glp
