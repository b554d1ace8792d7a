// The header listing, pipelined and one command at a time: the same server
// replies must give the same outcomes, events and log either way; a server
// without PIPELINING sees the plain dialogue; a stopped listing leaves the
// session usable and a broken one reports each message once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "base/SysUtils.h"
#include "message/IdMessage.h"
#include "pop3/IdPOP3.h"
#include "tests/support/ScriptedServer.h"

namespace glp {
namespace {

using test::ScriptedServer;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr int32_t kMessages = 6;

std::string HeaderBlock(int32_t n) {
    const std::string k = IntToStr(n);
    return "From: Sender " + k + " <s" + k + "@example.org>\r\n" + "Subject: Message " + k +
           "\r\n..dotted " + k + "\r\n" + "Date: Tue, 1 Dec 2026 10:0" + k + ":00 +0100\r\n";
}

// A mailbox of kMessages messages that answers every command as it comes,
// whatever order of commands the client chooses. Replies listed in
// `replies` ("TOP 2 0" -> bytes) replace the normal ones; `breakAt` makes
// the server close the connection after half of that command's reply.
struct Mailbox {
    std::string capa = "+OK\r\nTOP\r\nPIPELINING\r\n.\r\n";
    std::map<std::string, std::string> replies;
    std::string breakAt;
    // A reply out of step makes the client drop the connection.
    bool outOfStep = false;

    ScriptedServer::Reply operator()(const std::string& line) const {
        std::string reply;
        if (const auto it = replies.find(line); it != replies.end()) {
            reply = it->second;
        } else if (line == "CAPA") {
            reply = capa;
        } else if (line == "STAT") {
            reply = "+OK " + IntToStr(kMessages) + " 600\r\n";
        } else if (line.starts_with("TOP ")) {
            const int32_t n = StrToInt(line.substr(4, line.find(' ', 4) - 4));
            reply = "+OK\r\n" + HeaderBlock(n) + "\r\n.\r\n";
        } else if (line.starts_with("LIST ")) {
            const std::string n = line.substr(5);
            reply = "+OK " + n + " " + IntToStr(100 * StrToInt(n)) + "\r\n";
        } else {
            reply = "-ERR unknown command\r\n";
        }
        if (line == breakAt) return {reply.substr(0, reply.size() / 2), true};
        return {reply, false};
    }
};

struct Listing {
    std::vector<std::string> events;  // callbacks, status and work, in order
    std::vector<std::string> lines;   // what the server received after log-in
    std::vector<std::string> told;    // what OnCommandSent was told after log-in
};

// Lists every message of mailbox with pipelining on or off; stopAt stops
// the listing before that message, after which "STAT" must still work.
Listing ListMailbox(const Mailbox& mailbox, bool pipelining, int32_t stopAt = 0) {
    ScriptedServer server;
    server.GreetAndAcceptLogIn("alice", "secret").Answer(mailbox);
    TIdPOP3 pop;
    pop.Host = ScriptedServer::Host();
    pop.Port = server.Port();
    pop.Username = "alice";
    pop.Password = Secret("secret");
    pop.UsePipelining = pipelining;
    pop.StartConnection();

    Listing run;
    pop.OnCommandSent = [&run](const std::string& line) { run.told.push_back(line); };
    pop.OnStatus = [&run](TIdComponent*, TIdStatus, const std::string& text) {
        run.events.push_back("status " + text);
    };
    pop.OnWorkBegin = [&run](TIdComponent*, TWorkMode mode, int32_t) {
        run.events.push_back("work begin " + IntToStr(mode));
    };
    pop.OnWork = [&run](TIdComponent*, TWorkMode mode, int32_t count) {
        run.events.push_back("work " + IntToStr(mode) + " " + IntToStr(count));
    };
    pop.OnWorkEnd = [&run](TIdComponent*, TWorkMode mode) {
        run.events.push_back("work end " + IntToStr(mode));
    };
    TIdHeadlineEvents events;
    events.OnBegin = [&run, stopAt](int32_t n) {
        if (n == stopAt) return false;
        run.events.push_back("begin " + IntToStr(n));
        return true;
    };
    events.OnHeader = [&run](int32_t n, const TIdMessage& msg) {
        run.events.push_back("header " + IntToStr(n) + " " + msg.Subject + " | " + msg.From.Text() +
                             " | " + std::to_string(msg.Date));
    };
    events.OnOutcome = [&run](const TIdHeadlineOutcome& o) {
        run.events.push_back("outcome " + IntToStr(o.Number) + (o.HeaderRead ? " header" : "") +
                             " size " + IntToStr(o.Size) + (o.Failed ? " failed: " + o.Error : ""));
    };

    std::vector<int32_t> numbers;
    for (int32_t n = 1; n <= kMessages; ++n) numbers.push_back(n);
    TIdMessage msg;
    pop.FetchHeadlines(numbers, msg, events);
    if (stopAt != 0) run.events.push_back("count " + IntToStr(pop.QueryCount()));
    pop.OnStatus = nullptr;
    try {
        pop.EndConnection();
    } catch (const Exception&) {
    }
    server.Done();
    const std::vector<std::string> received = server.ReceivedLines();
    run.lines.assign(received.begin() + 2, received.end());  // after USER and PASS
    return run;
}

struct EquivalenceCase {
    const char* name;
    Mailbox mailbox;
    friend void PrintTo(const EquivalenceCase& c, std::ostream* os) { *os << c.name; }
};

class HeadlinesBothWays : public ::testing::TestWithParam<EquivalenceCase> {};

TEST_P(HeadlinesBothWays, PipelinedGivesTheOutcomesAndEventsOfOneAtATime) {
    const Mailbox& mailbox = GetParam().mailbox;
    const Listing plain = ListMailbox(mailbox, false);
    const Listing pipelined = ListMailbox(mailbox, true);
    EXPECT_THAT(pipelined.events, ElementsAreArray(plain.events));
    // Every message is reported exactly once.
    for (int32_t n = 1; n <= kMessages; ++n)
        EXPECT_EQ(std::count_if(plain.events.begin(), plain.events.end(),
                                [n](const std::string& e) {
                                    return e.starts_with("outcome " + IntToStr(n) + " ");
                                }),
                  1);
    // Pipelining was on: "CAPA" was asked and commands went out ahead.
    EXPECT_EQ(pipelined.lines.front(), "CAPA");
    EXPECT_NE(plain.lines.front(), "CAPA");
    // Every command the server read was told first, in order, either way;
    // after a break also those sent that it never read.
    for (const Listing* run : {&plain, &pipelined}) {
        ASSERT_GE(run->told.size(), run->lines.size());
        EXPECT_TRUE(std::equal(run->lines.begin(), run->lines.end(), run->told.begin()));
        if (mailbox.breakAt.empty() && !mailbox.outOfStep) {
            EXPECT_THAT(run->told, ElementsAreArray(run->lines));
        }
    }
}

Mailbox With(std::map<std::string, std::string> replies, std::string breakAt = {}) {
    Mailbox mailbox;
    mailbox.replies = std::move(replies);
    mailbox.breakAt = std::move(breakAt);
    return mailbox;
}

Mailbox OutOfStep(std::map<std::string, std::string> replies) {
    Mailbox mailbox = With(std::move(replies));
    mailbox.outOfStep = true;
    return mailbox;
}

// Replies that cannot answer "LIST 2": a scan listing for message 3, and
// the bare "+OK" of a second "TOP 2 0" reply nobody asked for.
const std::map<std::string, std::string> kListingOfAnotherMessage = {{"LIST 2", "+OK 3 90\r\n"}};
const std::map<std::string, std::string> kExtraTopReply = {
    {"TOP 2 0", "+OK\r\n" + HeaderBlock(2) + "\r\n.\r\n+OK\r\nSubject: forged\r\n\r\n.\r\n"}};

INSTANTIATE_TEST_SUITE_P(
    Replies, HeadlinesBothWays,
    ::testing::Values(
        EquivalenceCase{"AllRead", With({})},
        EquivalenceCase{"ErrToTop", With({{"TOP 2 0", "-ERR no such message\r\n"}})},
        EquivalenceCase{"ErrToList", With({{"LIST 3", "-ERR gone\r\n"}})},
        EquivalenceCase{"SizeNotANumber", OutOfStep({{"LIST 4", "+OK 4 many\r\n"}})},
        EquivalenceCase{"HeaderThatFailsToFill",
                        With({{"TOP 2 0", "+OK\r\nFrom: <a@example.org> b@c\r\n\r\n.\r\n"}})},
        EquivalenceCase{"ScanListingOfAnotherMessage", OutOfStep(kListingOfAnotherMessage)},
        EquivalenceCase{"ExtraTopReply", OutOfStep(kExtraTopReply)},
        EquivalenceCase{"BreakInsideAHeader", With({}, "TOP 3 0")},
        EquivalenceCase{"BreakInsideASizeReply", With({}, "LIST 5")}),
    [](const ::testing::TestParamInfo<EquivalenceCase>& info) { return info.param.name; });

TEST(Headlines, ServerWithoutPipeliningSeesThePlainDialogue) {
    const std::vector<std::string> plainLines = {"TOP 1 0", "LIST 1",  "TOP 2 0", "TOP 3 0",
                                                 "LIST 3",  "TOP 4 0", "LIST 4",  "TOP 5 0",
                                                 "LIST 5",  "TOP 6 0", "LIST 6",  "QUIT"};
    Mailbox noPipelining = With({{"TOP 2 0", "-ERR no such message\r\n"}});
    noPipelining.capa = "+OK\r\nTOP\r\nUIDL\r\n.\r\n";
    Mailbox noCapa = noPipelining;
    noCapa.capa = "-ERR unknown command\r\n";
    for (const Mailbox& mailbox : {noPipelining, noCapa}) {
        const Listing run = ListMailbox(mailbox, true);
        ASSERT_FALSE(run.lines.empty());
        EXPECT_EQ(run.lines.front(), "CAPA");
        EXPECT_THAT(std::vector<std::string>(run.lines.begin() + 1, run.lines.end()),
                    ElementsAreArray(plainLines));
        EXPECT_EQ(run.events, ListMailbox(mailbox, false).events);
    }
    // Without pipelining allowed nothing is asked at all.
    EXPECT_THAT(ListMailbox(noPipelining, false).lines, ElementsAreArray(plainLines));
}

TEST(Headlines, PipelinedCommandsGoOutBeforeTheFirstReply) {
    // The server answers only after it has every command: a client waiting
    // for the reply to "TOP 1 0" would never send "LIST 2".
    ScriptedServer server;
    server.GreetAndAcceptLogIn("alice", "secret")
        .Expect("CAPA")
        .Send("+OK\r\nPIPELINING\r\n.\r\n")
        .Expect("TOP 1 0")
        .Expect("LIST 1")
        .Expect("TOP 2 0")
        .Expect("LIST 2")
        .Send("+OK\r\n" + HeaderBlock(1) + "\r\n.\r\n+OK 1 120\r\n")
        .Send("-ERR no such message\r\n+OK 2 99\r\n");
    TIdPOP3 pop;
    pop.Host = ScriptedServer::Host();
    pop.Port = server.Port();
    pop.Username = "alice";
    pop.Password = Secret("secret");
    pop.StartConnection();
    std::vector<std::string> outcomes;
    TIdHeadlineEvents events;
    events.OnOutcome = [&outcomes](const TIdHeadlineOutcome& o) {
        outcomes.push_back(IntToStr(o.Number) + " " + IntToStr(o.Size) + " " + o.Error);
    };
    TIdMessage msg;
    pop.FetchHeadlines({1, 2}, msg, events);
    EXPECT_TRUE(server.Done());
    EXPECT_THAT(outcomes, ElementsAre("1 120 ", "2 -1  no such message\r\n"));
    pop.EndConnection();
}

TEST(Headlines, StoppedListingReadsWhatIsInFlightAndTheSessionGoesOn) {
    const Mailbox mailbox;
    const Listing plain = ListMailbox(mailbox, false, 3);
    const Listing pipelined = ListMailbox(mailbox, true, 3);
    EXPECT_THAT(pipelined.events, ElementsAreArray(plain.events));
    EXPECT_THAT(plain.events, Contains("count 6"));
    // The pipelined run had asked for messages past the stop.
    EXPECT_THAT(pipelined.lines, Contains("TOP 6 0"));
    EXPECT_THAT(pipelined.told, ElementsAreArray(pipelined.lines));
    EXPECT_THAT(plain.lines, ::testing::Not(Contains("TOP 3 0")));
}

TEST(Headlines, BrokenConnectionFailsTheMessageBeingReadAndEachLaterOne) {
    const Listing run = ListMailbox(With({}, "TOP 3 0"), true);
    EXPECT_THAT(run.events, Contains("outcome 2 header size 200"));
    EXPECT_THAT(
        run.events,
        Contains("outcome 3 size -1 failed: Die Verbindung wurde erfolgreich geschlossen."));
    EXPECT_THAT(run.events, Contains(::testing::StartsWith("outcome 6 size -1 failed: ")));
    EXPECT_EQ(std::count_if(run.events.begin(), run.events.end(),
                            [](const std::string& e) { return e.starts_with("status "); }),
              1);
}

TEST(Headlines, AReplyOutOfStepEndsTheListingAsALostConnectionDoes) {
    const Mailbox cases[] = {OutOfStep(kListingOfAnotherMessage), OutOfStep(kExtraTopReply)};
    for (const Mailbox& mailbox : cases) {
        for (const bool pipelining : {false, true}) {
            SCOPED_TRACE(pipelining ? "pipelined" : "one at a time");
            const Listing run = ListMailbox(mailbox, pipelining);
            EXPECT_THAT(run.events, Contains("outcome 1 header size 100"));
            EXPECT_THAT(run.events, Contains(::testing::StartsWith(
                                        "outcome 2 header size -1 failed: Antwort passt nicht "
                                        "zum Befehl \"LIST 2\"")));
            for (int32_t n = 3; n <= kMessages; ++n)
                EXPECT_THAT(run.events,
                            Contains("outcome " + IntToStr(n) +
                                     " size -1 failed: Die Verbindung wurde erfolgreich "
                                     "geschlossen."));
            for (const std::string& event : run.events)
                EXPECT_EQ(event.find("forged"), std::string::npos) << event;
        }
    }
}

}  // namespace
}  // namespace glp
