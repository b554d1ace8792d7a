// The check round the window's timer and glp share, without a screen:
// which accounts are due, one result per account whatever the others do,
// the open account left alone, an OAuth2 sign-in that needs the browser,
// and the bound on each account's whole look (a silent and a trickling
// server beside a good one).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "mailbox/CheckRound.h"
#include "mailbox/Pop3Mailbox.h"
#include "net/IdExceptions.h"
#include "tests/support/MemoryKeyring.h"
#include "tests/support/ScriptedServer.h"

namespace glp {
namespace {

using test::ScriptedServer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

TAccount Account(const std::string& name, int32_t minutes = kDefaultCheckMinutes) {
    TAccount account;
    account.Name = name;
    account.Host = ScriptedServer::Host();
    account.Security = TSecurityChoice::None;
    account.User = "alice";
    account.CheckEvery = true;
    account.CheckMinutes = minutes;
    return account;
}

TEST(CheckSchedule, EachAccountIsDueAfterItsOwnMinutes) {
    EXPECT_EQ(TCheckSchedule::StepMinutes({}), 0);
    EXPECT_EQ(TCheckSchedule::StepMinutes({10, 15}), 5);
    EXPECT_EQ(TCheckSchedule::StepMinutes({2, 3, 5}), 1);

    TCheckSchedule schedule;
    schedule.SetStep(1);
    const std::map<std::string, int32_t> minutes = {{"A", 2}, {"B", 3}, {"C", 1}};
    const std::vector<std::set<std::string>> expected = {{"C"},      {"A", "C"}, {"B", "C"},
                                                         {"A", "C"}, {"C"},      {"A", "B", "C"}};
    for (size_t tick = 0; tick < expected.size(); ++tick) {
        std::set<std::string> due;
        for (const auto& [name, each] : minutes)
            if (schedule.Due(name, each)) due.insert(name);
        EXPECT_EQ(due, expected[tick]) << "minute " << tick + 1;
    }
    // A forgotten account counts from nothing again.
    schedule.Forget("A");
    EXPECT_FALSE(schedule.Due("A", 2));
}

// A mailbox without a network: each look gives the next of its answers
// (a count, or a failure when negative).
class FakeMailbox : public TCheckedMailbox {
public:
    FakeMailbox(std::vector<int32_t> answers, int32_t& looks)
        : answers_(std::move(answers)), looks_(looks) {}
    CheckResult Look(const TAccount&, TLook, int32_t) override {
        const int32_t answer = answers_.at(static_cast<size_t>(looks_++ % answers_.size()));
        if (answer < 0) throw EIdException("-ERR [IN-USE] mailbox locked");
        CheckResult result;
        result.Count = answer;
        return result;
    }
    void Abandon() noexcept override {}
    bool IsOpen() override { return false; }

private:
    std::vector<int32_t> answers_;
    int32_t& looks_;
};

TEST(CheckRound, OneResultPerAccountAndAFailureIsThatAccountsOnly) {
    std::map<std::string, int32_t> looks;
    std::map<std::string, int32_t> made;
    const std::map<std::string, std::vector<int32_t>> answers = {
        {"Home", {3, 4}}, {"Down", {-1}}, {"Work", {7}}, {"Open", {1}}};
    TCheckRound round([&](const TAccount& account) {
        ++made[account.Name];
        return std::make_unique<FakeMailbox>(answers.at(account.Name), looks[account.Name]);
    });
    const std::vector<TRoundEntry> entries = {
        {Account("Home")}, {Account("Down")}, {Account("Open"), true}, {Account("Work")}};
    std::vector<std::string> shown;
    for (int pass = 0; pass < 2; ++pass) {
        const std::vector<TAccountCheck> checks =
            round.Run(entries, TLook::NewMail, {},
                      [&](const TAccountCheck& check) { shown.push_back(check.Account); });
        ASSERT_EQ(checks.size(), 4u);
        EXPECT_EQ(checks[0].Outcome, TCheckOutcome::Checked);
        EXPECT_EQ(checks[0].Result.Count, 3 + pass);
        EXPECT_EQ(checks[1].Outcome, TCheckOutcome::Failed);
        EXPECT_THAT(checks[1].Error, HasSubstr("[IN-USE]"));
        EXPECT_EQ(checks[2].Outcome, TCheckOutcome::SessionOpen);
        EXPECT_EQ(checks[3].Outcome, TCheckOutcome::Checked);
        EXPECT_EQ(checks[3].Result.Count, 7);
    }
    EXPECT_THAT(shown, ElementsAre("Home", "Down", "Open", "Work", "Home", "Down", "Open", "Work"));
    // Each account keeps its mailbox (and what it saw) from round to round;
    // the open one is never looked at.
    EXPECT_EQ(made, (std::map<std::string, int32_t>{{"Down", 1}, {"Home", 1}, {"Work", 1}}));
    EXPECT_EQ(looks.count("Open"), 0u);

    // A stop between two accounts ends the round there.
    int asked = 0;
    const std::vector<TAccountCheck> stopped =
        round.Run(entries, TLook::NewMail, [&] { return ++asked < 2; });
    EXPECT_EQ(stopped.size(), 1u);
    // A forgotten account starts again with a new mailbox.
    round.Forget("Home");
    round.Run({{Account("Home")}}, TLook::NewMail);
    EXPECT_EQ(made["Home"], 2);
}

// POP3 mailboxes as the window makes them for accounts not shown.
TPop3Access KeyringAccess(test::MemoryKeyring& keyring) {
    TPop3Access access;
    access.Password = KeyringPassword(&keyring);
    access.MakeTokens = [&keyring](const TAccount& account) {
        TOAuthContext context;
        context.Settings = account.OAuth2;
        context.Key = {account.Host, account.Port, account.User};
        return std::make_unique<TOAuthTokenSource>(std::move(context), &keyring,
                                                   UnattendedAuthorization(account.Name),
                                                   [](const std::string&) {});
    };
    return access;
}

TEST(CheckRound, AnOAuth2AccountThatNeedsTheBrowserIsReportedAsSuch) {
    test::MemoryKeyring keyring;
    ScriptedServer server;  // never greets: nothing may connect
    TAccount account = Account("Mail");
    account.Port = server.Port();
    account.Authentication = TSignInChoice::OAuth2;
    account.OAuth2.ClientId = "cid";
    account.OAuth2.AuthorizationUrl = "http://127.0.0.1:1/authorize";
    account.OAuth2.TokenUrl = "http://127.0.0.1:1/token";
    TCheckRound round(
        [&](const TAccount&) { return std::make_unique<TPop3Mailbox>(KeyringAccess(keyring)); });
    const std::vector<TAccountCheck> checks = round.Run({{account}}, TLook::Count);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].Outcome, TCheckOutcome::AuthorizationNeeded);
    EXPECT_THAT(checks[0].Error, HasSubstr("authorization is needed"));
    EXPECT_THAT(checks[0].Error, HasSubstr("\"Mail\""));
    EXPECT_TRUE(server.ReceivedBytes().empty());
}

TEST(CheckRound, ASilentAndATricklingServerCostTheOthersNoMoreThanTheirOwnBound) {
    test::MemoryKeyring keyring;
    keyring.items["password:alice"] = "secret";
    ScriptedServer silent;
    silent.Stall();
    ScriptedServer trickling;  // a byte now and then: no single read waits long
    trickling.Drip("+OK ready\r\n", std::chrono::milliseconds(300));
    ScriptedServer good;
    good.GreetAndAcceptLogIn("alice", "secret")
        .Expect("STAT")
        .Send("+OK 2 320\r\n")
        .Expect("QUIT")
        .Send("+OK\r\n")
        .Close();
    ScriptedServer noPassword;

    std::vector<TRoundEntry> entries;
    for (const auto& [name, port] : std::vector<std::pair<std::string, uint16_t>>{
             {"Silent", silent.Port()}, {"Trickling", trickling.Port()}, {"Good", good.Port()}}) {
        TAccount account = Account(name);
        account.Port = port;
        entries.push_back({account});
    }
    TAccount stranger = Account("Stranger");
    stranger.Port = noPassword.Port();
    stranger.User = "bob";  // nothing in the keyring
    entries.push_back({stranger});

    TCheckRound round(
        [&](const TAccount&) { return std::make_unique<TPop3Mailbox>(KeyringAccess(keyring)); }, 1);
    const std::vector<TAccountCheck> checks = round.Run(entries, TLook::Count);
    silent.Release();
    ASSERT_EQ(checks.size(), 4u);
    for (size_t i : {0u, 1u}) {
        SCOPED_TRACE(checks[i].Account);
        EXPECT_EQ(checks[i].Outcome, TCheckOutcome::Failed);
        EXPECT_THROW(std::rethrow_exception(checks[i].Fault), EIdCommandTimeout);
    }
    EXPECT_EQ(checks[2].Outcome, TCheckOutcome::Checked);
    EXPECT_EQ(checks[2].Result.Count, 2);
    EXPECT_EQ(checks[2].Result.Size, 320);
    EXPECT_TRUE(good.Done());
    EXPECT_EQ(checks[3].Outcome, TCheckOutcome::Failed);
    EXPECT_EQ(checks[3].Error, kNoPasswordRemembered);
    EXPECT_TRUE(noPassword.ReceivedBytes().empty());
    EXPECT_FALSE(round.SessionOpen());
}

}  // namespace
}  // namespace glp
