// The connection's bounds against a hostile server: a server that never
// reads, a command deadline, a reply without end, and a connect interrupted
// by signals.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "base/Classes.h"
#include "net/IdExceptions.h"
#include "net/IdStack.h"
#include "tests/net/NetTestSupport.h"

namespace glp::test {
namespace {

// More than the socket buffers of both ends hold on loopback.
constexpr size_t kMoreThanTheBuffersHold = 64 * 1024 * 1024;

TEST(SendBound, AServerThatNeverReadsEndsTheSendWithAWriteTimeout) {
    ServerConnection c;
    c.client.ReadTimeout = 50;
    c.server.Stall();
    c.Connect();
    const std::string text(kMoreThanTheBuffersHold, 'x');
    try {
        c.client.SendText(text);
        FAIL() << "the send did not end";
    } catch (const EIdWriteTimeout& e) {
        EXPECT_STREQ(e.what(), "Zeitüberschreitung beim Schreiben");
    }
    c.server.Release();
    EXPECT_FALSE(c.client.IsOpen());
}

TEST(SendBound, AnAbandonRequestEndsASendThatWaitsForRoom) {
    CountingAntiFreeze freeze;
    ServerConnection c;
    c.client.ReadTimeout = 0;
    c.server.Stall();
    c.Connect();
    freeze.onPass = [&](int pass) {
        if (pass == 3) c.client.RequestAbandon();
    };
    const std::string text(kMoreThanTheBuffersHold, 'x');
    EXPECT_THROW(c.client.SendText(text), EIdOperationAbandoned);
    c.server.Release();
    EXPECT_FALSE(c.client.IsOpen());
}

TEST(CommandDeadline, EndsAWaitThatEachReadLimitWouldAllow) {
    ServerConnection c;  // the per-read limit is the long hang guard
    c.server.Stall();
    c.Connect();
    c.client.SetCommandDeadline(1);
    try {
        c.client.ReceiveLine();
        FAIL() << "no deadline";
    } catch (const EIdCommandTimeout& e) {
        EXPECT_STREQ(e.what(), "Zeitlimit des Befehls überschritten (1 s).");
    }
    c.server.Release();
    EXPECT_FALSE(c.client.IsOpen());
}

TEST(ReplyBound, LinesCollectedIntoAListStopAtTheLimit) {
    ServerConnection c;
    c.client.MaxReplyBytes = 100;
    std::string lines;
    for (int i = 0; i < 20; ++i) lines += "0123456789\r\n";
    c.server.Send(lines);
    c.Connect();
    TStringList into;
    try {
        c.client.CollectLines(&into, ".", true);
        FAIL() << "no limit";
    } catch (const EIdLimitExceeded& e) {
        EXPECT_STREQ(e.what(), "Grenze überschritten: Antwort des Servers (höchstens 100 Byte).");
    }
    EXPECT_LE(into.size(), 10u);
    EXPECT_FALSE(c.client.IsOpen());
}

TEST(ReplyBound, AMultiLineStatusReplyStopsAtTheLimit) {
    ServerConnection c;
    c.client.MaxReplyBytes = 100;
    std::string reply;
    for (int i = 0; i < 20; ++i) reply += "250-0123456789\r\n";
    c.server.Send(reply);
    c.Connect();
    EXPECT_THROW(c.client.GatherReply(), EIdLimitExceeded);
}

// A connect that stays pending (the listener's queue is full) is hit by
// signals, then refused when the listener goes away: the outcome is the
// refusal, not an interrupted call.
TEST(BlockingConnect, SignalsDuringTheConnectDoNotEndIt) {
    struct sigaction onSignal {};
    struct sigaction previous {};
    onSignal.sa_handler = [](int) {};
    sigaction(SIGUSR1, &onSignal, &previous);
    auto listener = std::make_unique<UnansweredListener>();
    TIdTCPClient client;
    client.Host = ScriptedServer::Host();
    client.Port = listener->Port();
    const pthread_t connecting = pthread_self();
    std::thread signaller([&] {
        for (int i = 0; i < 20; ++i) {
            pthread_kill(connecting, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        listener.reset();
    });
    int error = 0;
    try {
        client.StartConnection();  // no anti-freeze, no limit: blocking
    } catch (const EIdSocketError& e) {
        error = e.ErrorCode;
    }
    signaller.join();
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_NE(error, Id_WSAEINTR);
}

}  // namespace
}  // namespace glp::test
