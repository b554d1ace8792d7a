// A POP3 client pointed at a scripted server, signed in as the account the
// protocol tests use: the set-up those tests share.
//
// Usage:
//   class Listing : public test::ScriptedPOP3Session {};
//   TEST_F(Listing, ...) {
//       LogIn();                                  // greeting, USER, PASS
//       server.Expect("STAT").Send("+OK 2 320\r\n");
//       EXPECT_EQ(pop.QueryCount(), 2);
//   }
#pragma once

#include <gtest/gtest.h>

#include "pop3/IdPOP3.h"
#include "tests/support/ScriptedServer.h"

namespace glp::test {

class ScriptedPOP3Session : public ::testing::Test {
protected:
    static constexpr const char* kUser = "alice";
    static constexpr const char* kPassword = "secret";

    // The client aims at the server's port with kUser and kPassword (plain
    // sign-in, no protection); nothing is connected yet.
    ScriptedPOP3Session() {
        pop.Host = ScriptedServer::Host();
        pop.Port = server.Port();
        pop.Username = kUser;
        pop.Password = Secret(kPassword);
    }

    // Scripts the greeting "+OK ready" and the acceptance of USER and PASS,
    // then connects and signs in.
    void LogIn() {
        server.GreetAndAcceptLogIn(kUser, kPassword);
        pop.StartConnection();
    }

    ScriptedServer server;
    TIdPOP3 pop;
};

}  // namespace glp::test
