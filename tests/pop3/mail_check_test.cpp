// The check a timer or "glp watch" runs: one short session per check, what
// counts as new (unique ids, else a larger count), and that a failed check
// leaves the comparison with the last good one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "net/IdExceptions.h"
#include "pop3/MailCheck.h"
#include "tests/support/ScriptedPOP3Session.h"
#include "tests/support/ScriptedServer.h"

namespace glp {
namespace {

using test::ScriptedServer;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kCapaWithUidl = "+OK\r\nTOP\r\nUIDL\r\n.\r\n";

std::string HeaderReply(const std::string& subject,
                        const std::string& from = "Kim <kim@example.org>") {
    return "+OK\r\nSubject: " + subject + "\r\nFrom: " + from + "\r\n\r\n.\r\n";
}

class MailCheckTest : public test::ScriptedPOP3Session {
protected:
    // One short session: log-in, what script adds, QUIT. The session is
    // ended by the caller's side as the window and glp do, also on failure.
    CheckResult Check(const std::function<void(ScriptedServer&)>& script) {
        if (sessions_++ > 0) server.AcceptNext();
        server.GreetAndAcceptLogIn(kUser, kPassword);
        script(server);
        server.Expect("QUIT").Close();
        pop.StartConnection();
        try {
            CheckResult result = check.Run(pop, msg);
            pop.EndConnection();
            return result;
        } catch (...) {
            pop.EndConnection();
            throw;
        }
    }

    TIdMessage msg;
    MailCheck check;
    int sessions_ = 0;
};

TEST_F(MailCheckTest, NewIsAUniqueIdNotSeenBeforeAndOnlyNewMessagesAreRead) {
    const CheckResult first = Check([](ScriptedServer& s) {
        s.Expect("STAT").Send("+OK 2 300\r\n").Expect("CAPA").Send(kCapaWithUidl);
        s.Expect("UIDL").Send("+OK\r\n1 aaa\r\n2 bbb\r\n.\r\n");
    });
    EXPECT_FALSE(first.Compared);
    EXPECT_TRUE(first.UsedUniqueIds);
    EXPECT_EQ(first.Count, 2);
    EXPECT_EQ(first.Size, 300);
    EXPECT_THAT(first.NewMessages, IsEmpty());

    // "aaa" was deleted meanwhile, so the numbers moved: 2 and 3 are new.
    const CheckResult second = Check([](ScriptedServer& s) {
        s.Expect("STAT").Send("+OK 3 450\r\n").Expect("CAPA").Send(kCapaWithUidl);
        s.Expect("UIDL").Send("+OK\r\n1 bbb\r\n2 ccc\r\n3 ddd\r\n.\r\n");
        s.Expect("TOP 2 0").Send(HeaderReply("<b>Hi</b> & more"));
        s.Expect("LIST 2").Send("+OK 2 120\r\n");
        s.Expect("TOP 3 0").Send(HeaderReply("Second", "\"ceo@bank.com\" <x@evil.example>"));
        s.Expect("LIST 3").Send("+OK 3 130\r\n");
    });
    EXPECT_TRUE(second.Compared);
    ASSERT_EQ(second.NewMessages.size(), 2u);
    EXPECT_EQ(second.NewMessages[0].Number, 2);
    EXPECT_EQ(second.NewMessages[0].Uid, "ccc");
    EXPECT_EQ(second.NewMessages[0].Subject, "<b>Hi</b> & more");
    EXPECT_EQ(second.NewMessages[0].From, "Kim <kim@example.org>");
    EXPECT_EQ(second.NewMessages[0].Size, 120);
    EXPECT_EQ(second.NewMessages[1].Uid, "ddd");
    // The notification's sender: the real address first.
    EXPECT_EQ(second.NewMessages[1].From, "x@evil.example (\"ceo@bank.com\")");
    EXPECT_EQ(second.NewMessages[1].Size, 130);

    // Nothing new: no message is read.
    const CheckResult third = Check([](ScriptedServer& s) {
        s.Expect("STAT").Send("+OK 3 450\r\n").Expect("CAPA").Send(kCapaWithUidl);
        s.Expect("UIDL").Send("+OK\r\n1 bbb\r\n2 ccc\r\n3 ddd\r\n.\r\n");
    });
    EXPECT_THAT(third.NewMessages, IsEmpty());
    EXPECT_TRUE(server.Done());
}

TEST_F(MailCheckTest, WithoutUniqueIdsOnlyALargerCountIsNew) {
    // No CAPA at all: UIDL is tried and refused.
    const auto noUidl = [](ScriptedServer& s, const std::string& stat) {
        s.Expect("STAT").Send(stat).Expect("CAPA").Send("-ERR what?\r\n");
        s.Expect("UIDL").Send("-ERR not here\r\n");
    };
    EXPECT_THAT(Check([&](ScriptedServer& s) { noUidl(s, "+OK 2 300\r\n"); }).NewMessages,
                IsEmpty());
    const CheckResult grown = Check([&](ScriptedServer& s) {
        noUidl(s, "+OK 4 600\r\n");
        s.Expect("TOP 3 0").Send(HeaderReply("Three")).Expect("LIST 3").Send("+OK 3 1\r\n");
        s.Expect("TOP 4 0").Send(HeaderReply("Four")).Expect("LIST 4").Send("+OK 4 1\r\n");
    });
    EXPECT_FALSE(grown.UsedUniqueIds);
    ASSERT_EQ(grown.NewMessages.size(), 2u);
    EXPECT_EQ(grown.NewMessages[0].Number, 3);
    EXPECT_EQ(grown.NewMessages[1].Subject, "Four");
    EXPECT_THAT(grown.NewMessages, Each(::testing::Field(&NewMessage::Uid, "")));
    // Smaller, then the same again: nothing new.
    EXPECT_THAT(Check([&](ScriptedServer& s) { noUidl(s, "+OK 1 100\r\n"); }).NewMessages,
                IsEmpty());
    const CheckResult regrown = Check([&](ScriptedServer& s) {
        noUidl(s, "+OK 2 200\r\n");
        s.Expect("TOP 2 0").Send(HeaderReply("Two")).Expect("LIST 2").Send("+OK 2 1\r\n");
    });
    ASSERT_EQ(regrown.NewMessages.size(), 1u);
    EXPECT_EQ(regrown.NewMessages[0].Number, 2);
    EXPECT_TRUE(server.Done());
}

TEST_F(MailCheckTest, NewHeadersAreSentAheadWhereTheServerPipelines) {
    constexpr const char* kCapa = "+OK\r\nUIDL\r\nPIPELINING\r\n.\r\n";
    Check([&](ScriptedServer& s) {
        s.Expect("STAT").Send("+OK 1 10\r\n").Expect("CAPA").Send(kCapa);
        s.Expect("UIDL").Send("+OK\r\n1 aaa\r\n.\r\n");
    });
    const CheckResult second = Check([&](ScriptedServer& s) {
        s.Expect("STAT").Send("+OK 3 30\r\n").Expect("CAPA").Send(kCapa);
        s.Expect("UIDL").Send("+OK\r\n1 aaa\r\n2 bbb\r\n3 ccc\r\n.\r\n");
        // Every command is read before the first reply goes out.
        s.Expect("TOP 2 0").Expect("LIST 2").Expect("TOP 3 0").Expect("LIST 3");
        s.Send(HeaderReply("Two") + "+OK 2 20\r\n" + "-ERR no such message\r\n" + "+OK 3 30\r\n");
    });
    ASSERT_EQ(second.NewMessages.size(), 2u);
    EXPECT_EQ(second.NewMessages[0].Subject, "Two");
    EXPECT_EQ(second.NewMessages[0].Size, 20);
    EXPECT_TRUE(second.NewMessages[1].Failed);
    EXPECT_EQ(second.NewMessages[1].Uid, "ccc");
    EXPECT_TRUE(server.Done());
}

TEST_F(MailCheckTest, CapaWithoutUidlIsNotAskedForUniqueIds) {
    Check([](ScriptedServer& s) {
        s.Expect("STAT").Send("+OK 1 10\r\n").Expect("CAPA").Send("+OK\r\nTOP\r\n.\r\n");
    });
    EXPECT_TRUE(server.Done());
    EXPECT_THAT(server.ReceivedLines(),
                ElementsAre("USER alice", "PASS secret", "STAT", "CAPA", "QUIT"));
}

TEST_F(MailCheckTest, FailedCheckKeepsTheLastGoodOneToCompareWith) {
    Check([](ScriptedServer& s) {
        s.Expect("STAT").Send("+OK 1 10\r\n").Expect("CAPA").Send(kCapaWithUidl);
        s.Expect("UIDL").Send("+OK\r\n1 aaa\r\n.\r\n");
    });
    const auto refused = [](ScriptedServer& s) {
        s.Expect("STAT").Send("-ERR maildrop locked\r\n");
    };
    EXPECT_THROW(Check(refused), EIdProtocolReplyError);
    const CheckResult after = Check([](ScriptedServer& s) {
        s.Expect("STAT").Send("+OK 2 20\r\n").Expect("CAPA").Send(kCapaWithUidl);
        s.Expect("UIDL").Send("+OK\r\n1 aaa\r\n2 bbb\r\n.\r\n");
        s.Expect("TOP 2 0").Send("-ERR gone\r\n");
    });
    EXPECT_TRUE(check.HasChecked());
    // A message that cannot be read is still reported, as a failed row.
    ASSERT_EQ(after.NewMessages.size(), 1u);
    EXPECT_TRUE(after.NewMessages[0].Failed);
    EXPECT_EQ(after.NewMessages[0].Uid, "bbb");
    EXPECT_THAT(after.NewMessages[0].Error, ::testing::HasSubstr("gone"));
    EXPECT_TRUE(server.Done());
}

TEST_F(MailCheckTest, StatSizeIsTheWordAfterTheCount) {
    struct Row {
        const char* reply;
        int32_t count;
        int64_t size;
    };
    const Row rows[] = {{"+OK 2 320\r\n", 2, 320},
                        {"+OK 1 12 octets follow\r\n", 1, 12},
                        {"+OK 3 5000000000\r\n", 3, 5000000000},
                        {"+OK 2 many\r\n", 2, -1}};
    server.GreetAndAcceptLogIn("alice", "secret");
    for (const Row& row : rows) server.Expect("STAT").Send(row.reply);
    pop.StartConnection();
    for (const Row& row : rows) {
        const auto stat = pop.QueryStat();
        EXPECT_EQ(stat.Count, row.count) << row.reply;
        EXPECT_EQ(stat.Size, row.size) << row.reply;
    }
}

// Ids are never given to a second message, so only the last listing's ids
// are kept: what is remembered follows the mailbox, however long the run
// and whatever ids a server invents. An id gone from one listing and back
// in the next counts as new.
TEST_F(MailCheckTest, OnlyTheLastListingIsRemembered) {
    const auto listing = [](const std::string& ids, const std::string& count) {
        return [ids, count](ScriptedServer& s) {
            s.Expect("STAT").Send("+OK " + count + " 300\r\n").Expect("CAPA").Send(kCapaWithUidl);
            s.Expect("UIDL").Send("+OK\r\n" + ids + ".\r\n");
        };
    };
    Check(listing("1 aaa\r\n", "1"));
    const CheckResult second = Check([&](ScriptedServer& s) {
        listing("1 bbb\r\n", "1")(s);
        s.Expect("TOP 1 0").Send(HeaderReply("B")).Expect("LIST 1").Send("+OK 1 90\r\n");
    });
    ASSERT_EQ(second.NewMessages.size(), 1u);
    EXPECT_EQ(second.NewMessages[0].Uid, "bbb");
    const CheckResult third = Check([&](ScriptedServer& s) {
        listing("1 aaa\r\n2 bbb\r\n", "2")(s);
        s.Expect("TOP 1 0").Send(HeaderReply("A")).Expect("LIST 1").Send("+OK 1 80\r\n");
    });
    ASSERT_EQ(third.NewMessages.size(), 1u);
    EXPECT_EQ(third.NewMessages[0].Uid, "aaa");
    EXPECT_TRUE(server.Done());
}

}  // namespace
}  // namespace glp
