// Connecting: name handling, refused and unknown hosts, the connect limit,
// the window-event passes while waiting, and abandoning a wait.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/IdExceptions.h"
#include "net/IdIOHandlerSocket.h"
#include "tests/net/NetTestSupport.h"

namespace glp::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

TEST(HostNames, LoopbackNameInAnyCaseAndNumericFormsConnectTo127001) {
    struct Case {
        const char* host;
        bool resolving;
    };
    for (const Case& each :
         {Case{"localhost", true}, Case{"LOCALHOST", true}, Case{"LocalHost", true},
          Case{"127.0.0.1", false}, Case{"127.1", true}}) {  // not four fields: looked up
        SCOPED_TRACE(each.host);
        // Declared before the connection, so it is destroyed after it and is in place for the
        // whole life of c.
        CountingAntiFreeze antiFreeze;  // lookups then run on their own thread
        ServerConnection c;
        c.client.Host = each.host;
        c.Connect();
        std::vector<StatusRecord> expected;
        if (each.resolving)
            expected.push_back(
                {hsResolving, std::string("Host-Name ") + each.host + " wird aufgelöst."});
        expected.push_back({hsConnecting, "Verbinden mit 127.0.0.1."});
        expected.push_back({hsConnected, "Verbunden."});
        EXPECT_EQ(c.statuses, expected);
        EXPECT_TRUE(c.client.IsOpen());
    }
}

TEST(HostNames, DottedAddressMeansExactlyFourFieldsUpTo255) {
    EXPECT_TRUE(IsDottedIPv4("0.0.0.0"));
    EXPECT_TRUE(IsDottedIPv4("255.255.255.255"));
    EXPECT_TRUE(IsDottedIPv4("010.1.1.1"));
    for (const char* other : {"256.1.1.1", "1.2.3", "1.2.3.4.5", "1.2.3.", "a.b.c.d", "1..2.3",
                              "1.2.3.4 ", "", "1234.1.1.1"})
        EXPECT_FALSE(IsDottedIPv4(other)) << other;
}

// Brackets must come as a pair and may enclose only IPv6. A zone id also belongs to IPv6 alone,
// stands inside the brackets and must not be empty.
TEST(HostNames, IPAddressLiteralsAreIPv4DottedOrIPv6WithOrWithoutBrackets) {
    for (const char* literal : {"127.0.0.1", "::1", "[::1]", "fe80::1", "[2001:db8::25]",
                                "::ffff:192.0.2.1", "::1%1", "[::1%1]", "[fe80::1%eth0]"})
        EXPECT_TRUE(IsIPAddressLiteral(literal)) << literal;
    for (const char* other :
         {"localhost", "pop.example.org", "127.1", "[::1", "::1]", "[]", "[127.0.0.1]", ":::1", "",
          "::1%", "[::1%]", "127.0.0.1%1", "::1%a b", "::1%a%b", "[::1]%1"})
        EXPECT_FALSE(IsIPAddressLiteral(other)) << other;
    EXPECT_EQ(HostWithoutBrackets("[::1]"), "::1");
    EXPECT_EQ(HostWithoutBrackets("::1"), "::1");
    // Without the closing bracket the text comes back unchanged, so a malformed host is not
    // shortened into something that looks valid.
    EXPECT_EQ(HostWithoutBrackets("[x"), "[x");
    // What a certificate is checked against: never the zone id.
    EXPECT_EQ(AddressWithoutZone("[fe80::1%eth0]"), "fe80::1");
    EXPECT_EQ(AddressWithoutZone("::1%1"), "::1");
    EXPECT_EQ(AddressWithoutZone("[::1]"), "::1");
    // A host name passes through untouched, so the function can be given any host, not just
    // literals.
    EXPECT_EQ(AddressWithoutZone("pop.example.org"), "pop.example.org");
}

// A listening socket on ::1; connects complete through its backlog.
class IPv6LoopbackListener {
public:
    // Binds to port 0, which lets the kernel pick a free port, and then reads the chosen port back
    // with getsockname. On a machine without ::1 the constructor throws and the test using it
    // fails.
    IPv6LoopbackListener() {
        fd_ = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_loopback;
        // Passed by value to bind but by address to getsockname, which needs the buffer size on
        // entry and writes the actual size back.
        socklen_t length = sizeof address;
        // The conditions run from left to right and stop at the first failure, so listen sees only
        // a bound socket. No code here calls accept: each connection a test makes stays in the
        // queue, even after its client has closed. Tests that make many more connections need a
        // longer backlog than 4.
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on ::1");
        // The socket address holds the port in network byte order; Port() hands it out in host
        // order, as client.Port takes it.
        port_ = ntohs(address.sin6_port);
    }
    ~IPv6LoopbackListener() { ::close(fd_); }
    uint16_t Port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// The statuses must hold no hsResolving entry, which shows that the literal was used directly. The
// brackets vanish from the displayed address, while the zone id stays as it was typed, by name or
// by number.
TEST(HostNames, IPv6LiteralsConnectWithoutALookup) {
    IPv6LoopbackListener listener;
    // The index is asked for rather than assumed, so the numeric zone matches whatever number this
    // machine gives the loopback interface.
    const std::string loopbackIndex = std::to_string(if_nametoindex("lo"));
    const struct {
        std::string host;
        std::string address;  // as the connecting status shows it
    } cases[] = {
        {"::1", "::1"},
        {"[::1]", "::1"},
        {"::1%lo", "::1%lo"},
        {"[::1%lo]", "::1%lo"},
        {"[::1%" + loopbackIndex + "]", "::1%" + loopbackIndex},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        TIdTCPClient client;
        std::vector<StatusRecord> statuses;
        client.OnStatus = RecordStatuses(statuses);
        client.Host = c.host;
        client.Port = listener.Port();
        client.StartConnection();
        EXPECT_THAT(statuses,
                    ElementsAre(StatusRecord{hsConnecting, "Verbinden mit " + c.address + "."},
                                StatusRecord{hsConnected, "Verbunden."}));
        EXPECT_TRUE(client.IsOpen());
    }
    // An interface that does not exist cannot lead anywhere.
    TIdTCPClient client;
    // The port is one that is being listened on, so only the unknown zone can make this connect
    // fail.
    client.Host = "[::1%nosuchif0]";
    client.Port = listener.Port();
    EXPECT_THROW(client.StartConnection(), EIdSocketError);
}

// Several addresses of one host: the refusing first one is passed over.
TEST(SeveralAddresses, TheFirstThatAnswersIsConnectedAfterRefusalsBeforeIt) {
    // Runs the same script through both ways of connecting. The mere existence of an anti-freeze
    // object on this thread selects the polled one, which is why it is created only on the second
    // round.
    for (bool withAntiFreeze : {false, true}) {
        SCOPED_TRACE(withAntiFreeze ? "polled connect" : "blocking connect");
        // Lives outside the if so that it lasts to the end of the loop body; inside it, the
        // anti-freeze would be gone before the connect.
        std::unique_ptr<CountingAntiFreeze> antiFreeze;
        if (withAntiFreeze) antiFreeze = std::make_unique<CountingAntiFreeze>();
        ScriptedServer server;  // on 127.0.0.1 only, so ::1 refuses that port
        server.Send("+OK here\r\n");
        TIdIOHandlerSocket handler;
        std::vector<StatusRecord> statuses;
        handler.OnStatus = RecordStatuses(statuses);
        handler.ConnectToAddresses({"::1", "127.0.0.1"}, server.Port(), "", 0, -1);
        // Each attempt reports its own hsConnecting. The handler used directly reports no
        // hsConnected; in the tests that connect through TIdTCPClient that status does appear.
        EXPECT_THAT(statuses, ElementsAre(StatusRecord{hsConnecting, "Verbinden mit ::1."},
                                          StatusRecord{hsConnecting, "Verbinden mit 127.0.0.1."}));
        EXPECT_TRUE(handler.IsSocketOpen());
        EXPECT_EQ(handler.PeerAddress(), "127.0.0.1");
    }
}

TEST(SeveralAddresses, WhenAllRefuseTheLastFailureIsRaised) {
    const uint16_t port = UnusedLoopbackPort();
    TIdIOHandlerSocket handler;
    std::vector<StatusRecord> statuses;
    handler.OnStatus = RecordStatuses(statuses);
    try {
        // A bound address of the other family fails the first attempt with
        // 10049; the refusal of the second one is what is reported.
        handler.ConnectToAddresses({"::1", "127.0.0.1"}, port, "127.0.0.1", 0, -1);
        FAIL() << "connected";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.ErrorCode, 10061);
    }
    // The ::1 attempt is absent because binding fails before hsConnecting is reported for it. Only
    // the second address gets as far as connecting.
    EXPECT_THAT(statuses, ElementsAre(StatusRecord{hsConnecting, "Verbinden mit 127.0.0.1."}));
    EXPECT_FALSE(handler.IsSocketOpen());
}

TEST(SeveralAddresses, ATimeoutUsesUpTheLimitSoNoLaterAddressIsTried) {
    UnansweredListener listener;
    TIdIOHandlerSocket handler;
    std::vector<StatusRecord> statuses;
    handler.OnStatus = RecordStatuses(statuses);
    // The first attempt never answers and takes the whole limit.
    EXPECT_THROW(
        handler.ConnectToAddresses({"127.0.0.1", "127.0.0.1"}, listener.Port(), "", 0, 100),
        EIdConnectTimeout);
    // The same address is given twice, so a second attempt would show up as a second hsConnecting.
    // One entry proves that the loop stopped at the timeout instead of going on as it does after a
    // refusal.
    EXPECT_EQ(CountStatus(statuses, hsConnecting), 1);
    EXPECT_FALSE(handler.IsSocketOpen());
}

TEST(UnknownHost, RaisesHostNotFoundBeforeConnecting) {
    // On the second round the lookup fails on another thread, so its error has to be carried back
    // to the calling thread to be caught below with the same code and text.
    for (bool withAntiFreeze : {false, true}) {
        SCOPED_TRACE(withAntiFreeze ? "lookup on a thread" : "direct lookup");
        std::unique_ptr<CountingAntiFreeze> antiFreeze;
        if (withAntiFreeze) antiFreeze = std::make_unique<CountingAntiFreeze>();
        TIdTCPClient client;
        std::vector<StatusRecord> statuses;
        client.OnStatus = RecordStatuses(statuses);
        // The top-level domain .invalid is reserved and is never delegated, so this name has no
        // address on any properly configured resolver. Port 110 is not reached.
        client.Host = "glimmerpost-no-such-host.invalid";
        client.Port = 110;
        try {
            client.StartConnection();
            FAIL() << "connected to an unknown host";
        } catch (const EIdSocketError& e) {
            EXPECT_EQ(e.ErrorCode, 11001);
            EXPECT_STREQ(e.what(), "Socket-Fehler # 11001\r\nHost nicht gefunden.");
        }
        // A single entry: the failure ends the call before an hsConnecting is reported.
        EXPECT_THAT(statuses, ElementsAre(StatusRecord{
                                  hsResolving,
                                  "Host-Name glimmerpost-no-such-host.invalid wird aufgelöst."}));
        EXPECT_FALSE(client.IsOpen());
    }
}

// The exception type depends on how the connect was made: with an anti-freeze a refusal is an
// EIdConnectException, without one, as in the next test, an EIdSocketError. Code that handles
// refusals has to allow for both. The number is checked here through the message text.
TEST(RefusedConnection, WithTheAntiFreezeIsAConnectFailureWithTheSocketMessage) {
    CountingAntiFreeze antiFreeze;
    TIdTCPClient client;
    client.Host = "127.0.0.1";
    client.Port = UnusedLoopbackPort();
    try {
        client.StartConnection();
        FAIL();
    } catch (const EIdConnectException& e) {
        EXPECT_STREQ(e.what(), "Socket-Fehler # 10061\r\nVerbindung abgelehnt.");
    }
    EXPECT_FALSE(client.IsOpen());
    // A failed connect leaves the client in the state of a closed connection, not in that of one
    // that was never opened.
    EXPECT_TRUE(client.PeerClosed());
    EXPECT_NE(client.IOHandler(), nullptr);  // Closed, handler kept
}

TEST(RefusedConnection, WithoutTheAntiFreezeIsTheSocketError) {
    TIdTCPClient client;
    client.Host = "127.0.0.1";
    client.Port = UnusedLoopbackPort();
    try {
        client.StartConnection();
        FAIL();
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.ErrorCode, 10061);
    }
}

// Cast to 16 bits, -1 would become 65535, 65536 would become 0 and 70000 would become 4464, and
// the client would silently try a different port. The range check must therefore come before any
// narrowing.
TEST(PortRange, APortOutsideSixteenBitsIsRefusedInsteadOfWrapped) {
    for (int32_t port : {-1, 65536, 70000}) {
        SCOPED_TRACE(port);
        TIdTCPClient client;
        std::vector<StatusRecord> statuses;
        client.OnStatus = RecordStatuses(statuses);
        client.Host = "127.0.0.1";
        client.Port = port;
        try {
            client.StartConnection();
            FAIL() << "connected to a port outside 0..65535";
        } catch (const EIdSocketError& e) {
            EXPECT_EQ(e.ErrorCode, 10049);
        }
        // The port is refused before the first status, so no attempt is announced.
        EXPECT_TRUE(statuses.empty());
        EXPECT_FALSE(client.IsOpen());
    }
}

// A connect nobody answers, with a short limit standing in for the default.
class UnansweredConnect : public testing::Test {
protected:
    // The client gets a pointer to a handler that is a member of this fixture, so its lifetime is
    // that of the fixture. ConnectLimit counts when StartConnection is called without a timeout of
    // its own.
    UnansweredConnect() {
        handler.ConnectLimit = kShortLimitMs;
        client.SetIOHandler(&handler);
        client.Host = "127.0.0.1";
        client.Port = listener.Port();
    }
    static constexpr int32_t kShortLimitMs = 100;
    // The order of these members matters: destruction runs backwards, so the client goes first,
    // while the handler it points to still exists, and the listener goes last.
    UnansweredListener listener;
    TIdIOHandlerSocket handler;
    TIdTCPClient client;
};

TEST_F(UnansweredConnect, TimesOutAfterTheLimitWhileWindowEventsAreProcessed) {
    CountingAntiFreeze antiFreeze;
    try {
        client.StartConnection();
        FAIL() << "the unanswered connect completed";
    } catch (const EIdConnectTimeout& e) {
        EXPECT_STREQ(e.what(), "Zeitüberschreitung der Verbindung.");
    }
    // How many passes fit into 100 ms depends on the machine, so only a lower bound is checked.
    EXPECT_GE(antiFreeze.passes, 1);
    EXPECT_FALSE(client.IsOpen());
    EXPECT_FALSE(handler.IsSocketOpen());
}

// No anti-freeze exists here, so no polling takes place on its behalf; the limit comes in as an
// argument and must end in the same exception type as the polled wait.
TEST_F(UnansweredConnect, APositiveTimeoutLimitsItWithoutTheAntiFreeze) {
    EXPECT_THROW(client.StartConnection(kShortLimitMs), EIdConnectTimeout);
    EXPECT_FALSE(client.IsOpen());
}

TEST_F(UnansweredConnect, AnAbandonRequestFromAWindowEventEndsIt) {
    // Replaces the short limit from the fixture; otherwise the timeout could come before the third
    // pass and raise the wrong exception.
    handler.ConnectLimit = kConnectLimitMs;
    CountingAntiFreeze antiFreeze;
    // The request is made from inside the wait, on the waiting thread, as a button handler would
    // do it. It sets off the abandoning once the pass has returned.
    antiFreeze.onPass = [this](int pass) {
        if (pass == 3) client.RequestAbandon();
    };
    try {
        client.StartConnection();
        FAIL();
    } catch (const EIdOperationAbandoned& e) {
        EXPECT_STREQ(e.what(), "Vorgang abgebrochen.");
    }
    // Exactly 3: the wait notices the request before it makes another pass.
    EXPECT_EQ(antiFreeze.passes, 3);
    EXPECT_FALSE(client.IsOpen());
}

// A ReadTimeout of 0 sets no limit. The server holds its line back until the fifth pass releases
// it, so a read that stopped making passes would hang instead of returning.
TEST(SilentServer, AnUnlimitedReadKeepsProcessingWindowEvents) {
    CountingAntiFreeze antiFreeze;
    ServerConnection c;
    c.client.ReadTimeout = 0;
    c.server.Stall().Send("+OK late\r\n");
    antiFreeze.onPass = [&](int pass) {
        if (pass == 5) c.server.Release();
    };
    c.Connect();
    EXPECT_EQ(c.client.ReceiveLine(), "+OK late");
    // More passes may happen between the release and the arrival of the line, hence a lower bound.
    EXPECT_GE(antiFreeze.passes, 5);
}

TEST(SilentServer, AbandoningTheReadLeavesTheConnectionClosedAndReconnectable) {
    CountingAntiFreeze antiFreeze;
    ServerConnection c;
    c.client.ReadTimeout = 0;
    // The script covers two connections: the first stays silent, and the greeting goes to the one
    // made after the abandoned read.
    c.server.Stall().AcceptNext().Send("+OK fresh\r\n");
    antiFreeze.onPass = [&](int pass) {
        if (pass == 2) c.client.RequestAbandon();
    };
    c.Connect();
    EXPECT_THROW(c.client.ReceiveLine(), EIdOperationAbandoned);
    EXPECT_FALSE(c.client.IsOpen());
    EXPECT_TRUE(c.client.PeerClosed());
    // After the abandon the client refuses to send. A late reply on the old connection can thus
    // never be matched with a new command.
    EXPECT_THROW(c.client.SendLine("QUIT"), EIdException);

    // Lets the stalled script move on to accepting the second connection, which has to happen for
    // the greeting below to be sent.
    c.server.Release();
    // Removes the callback so that no pass of the second connection can request another abandon.
    antiFreeze.onPass = nullptr;
    c.Connect();  // clears the request
    EXPECT_EQ(c.client.ReceiveLine(), "+OK fresh");
}

TEST(SilentServer, NonIdlePassesOfTheSendLoopDoNothingByDefault) {
    CountingAntiFreeze antiFreeze;
    ServerConnection c;
    c.server.Expect("NOOP");
    c.Connect();
    // Connecting may already have made passes, so the counts below are measured from here.
    const int before = antiFreeze.passes;
    c.client.SendLine("NOOP");
    // Sending makes its pass as a non-idle one, and with OnlyWhenIdle at its default such a pass
    // is dropped before it is counted.
    EXPECT_EQ(antiFreeze.passes, before);
    antiFreeze.antiFreeze.OnlyWhenIdle = false;
    c.client.SendLine("NOOP");
    // With OnlyWhenIdle off, one short line costs exactly one pass.
    EXPECT_EQ(antiFreeze.passes, before + 1);
    EXPECT_TRUE(c.server.Done());
}

// Three conditions must hold together: an instance exists, it is active, and the caller runs on
// the thread that created it. The test takes them away one at a time.
TEST(AntiFreezeUse, OnlyAnActiveInstanceOnItsWindowThreadIsInUse) {
    // The instance is shared by the whole process, so this also relies on earlier tests having
    // destroyed theirs.
    EXPECT_FALSE(TIdAntiFreeze::InUse());
    {
        TIdAntiFreeze antiFreeze;
        EXPECT_TRUE(TIdAntiFreeze::InUse());
        bool otherThreadSees = true;
        // Joined at once, so the result is complete before it is read. The variable starts as
        // true, so the check cannot pass unless the thread has written to it.
        std::thread([&] { otherThreadSees = TIdAntiFreeze::InUse(); }).join();
        EXPECT_FALSE(otherThreadSees);
        antiFreeze.Active = false;
        EXPECT_FALSE(TIdAntiFreeze::InUse());
    }
    EXPECT_EQ(TIdAntiFreeze::Instance(), nullptr);
}

// The argument of DoProcess tells whether the pass is an idle one. Three calls leave two entries:
// "all" with priority, "one" without it, and nothing for the non-idle pass.
TEST(AntiFreezeUse, WithoutPriorityAPassProcessesOneEvent) {
    TIdAntiFreeze antiFreeze;
    std::vector<std::string> calls;
    antiFreeze.ProcessEvents = [&] { calls.push_back("all"); };
    antiFreeze.ProcessOneEvent = [&] { calls.push_back("one"); };
    TIdAntiFreeze::DoProcess(true);
    antiFreeze.ApplicationHasPriority = false;
    TIdAntiFreeze::DoProcess(true);
    TIdAntiFreeze::DoProcess(false);  // OnlyWhenIdle: nothing
    EXPECT_THAT(calls, ElementsAre("all", "one"));
}

}  // namespace
}  // namespace glp::test
