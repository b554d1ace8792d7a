// glp status and glp watch end to end: the real binary, one short session
// per look, new messages printed as they appear between two checks.
#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/GlpProcess.h"
#include "tests/support/ScriptedServer.h"

namespace glp {
namespace {

using nlohmann::json;
using test::ScriptedServer;
using ::testing::Contains;
using ::testing::ContainsRegex;
using testing::DemoServer;
using testing::GlpChild;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::RunGlp;

const std::string kCliMailbox = std::string(GLP_TEST_DATA_DIR) + "/cli";
constexpr const char* kCapa = "+OK\r\nUIDL\r\nTOP\r\n.\r\n";

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> ScriptArgs(const ScriptedServer& server, std::vector<std::string> more) {
    // The script plays the plain dialogue (glp's defaults would ask CAPA first).
    std::vector<std::string> args{
        "--port",  std::to_string(server.Port()), "--user", "demo", "--security", "none", "--auth",
        "password"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// One check session of the script: log-in, STAT, CAPA, UIDL with the given
// ids, the header of the last message when it is new (subject given), and
// QUIT; then the next session is awaited unless this is the last.
void ScriptCheck(ScriptedServer& server, const std::vector<std::string>& uids,
                 const std::string& newSubject = "", bool last = false) {
    server.GreetAndAcceptLogIn("demo", "demo");
    std::string listing = "+OK\r\n";
    for (size_t i = 0; i < uids.size(); ++i)
        listing += std::to_string(i + 1) + " " + uids[i] + "\r\n";
    server.Expect("STAT").Send("+OK " + std::to_string(uids.size()) + " 500\r\n");
    server.Expect("CAPA").Send(kCapa).Expect("UIDL").Send(listing + ".\r\n");
    if (!newSubject.empty()) {
        const std::string n = std::to_string(uids.size());
        server.Expect("TOP " + n + " 0")
            .Send("+OK\r\nSubject: " + newSubject +
                  "\r\nFrom: Kim <kim@example.org>\r\nDate: Mon, 2 Jun 2025 10:00:00 "
                  "+0000\r\n\r\n.\r\n")
            .Expect("LIST " + n)
            .Send("+OK " + n + " 321\r\n");
    }
    server.Expect("QUIT").Close();
    if (!last) server.AcceptNext();
}

TEST(GlpWatchTest, PrintsEachNewMessageOnceAndRetriesAfterAFailedCheck) {
    ScriptedServer server;
    ScriptCheck(server, {"aaa"});
    ScriptCheck(server, {"aaa", "bbb"}, "Second <b>one</b>");
    // A failed check: the server refuses STAT; the session still ends with QUIT.
    server.GreetAndAcceptLogIn("demo", "demo");
    server.Expect("STAT").Send("-ERR maildrop busy\r\n").Expect("QUIT").Close().AcceptNext();
    ScriptCheck(server, {"aaa", "bbb", "ccc"}, "Third");
    ScriptCheck(server, {"aaa", "bbb", "ccc"}, "", true);

    GlpChild glp(ScriptArgs(server, {"--json", "watch", "--interval", "1"}), "demo");
    ASSERT_TRUE(server.Done(std::chrono::seconds(20)));
    const auto result = glp.Stop(SIGTERM);

    EXPECT_EQ(result.exitCode, 0) << result.err;
    const auto lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 2u) << result.out;
    EXPECT_EQ(json::parse(lines[0]), (json{{"number", 2},
                                           {"uid", "bbb"},
                                           {"subject", "Second <b>one</b>"},
                                           {"from", "Kim <kim@example.org>"},
                                           {"date", "2025-06-02T10:00:00"},
                                           {"size", 321}}));
    EXPECT_EQ(json::parse(lines[1])["uid"], "ccc");
    EXPECT_THAT(result.err, HasSubstr("check failed: maildrop busy"));
    // Every session ended with QUIT: five checks, five QUITs.
    const auto sent = server.ReceivedLines();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "QUIT"), 5);
}

TEST(GlpWatchTest, OnNewRunsOncePerNewMessageWithTheMessageInItsEnvironmentOnly) {
    char folder[] = "/tmp/glp-on-new-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string record = std::string(folder) + "/record";
    const std::string marker = std::string(folder) + "/ran";
    // A subject that would run something if it ever became command text.
    const std::string subject = "$(touch " + marker + ") `touch " + marker + "` \"q\" 'q'";
    ScriptedServer server;
    ScriptCheck(server, {"aaa"});
    ScriptCheck(server, {"aaa", "bbb"}, subject);
    ScriptCheck(server, {"aaa", "bbb"}, "", true);

    const std::string hook =
        "printf '%s|%s|%s|%s|%s|%s\\n' \"$GLP_ACCOUNT\" \"$GLP_NUMBER\" "
        "\"$GLP_UID\" \"$GLP_FROM\" \"$GLP_SUBJECT\" \"$GLP_SIZE\" >> " +
        record + "; echo hook-output; exit 4";
    GlpChild glp(ScriptArgs(server, {"-v", "watch", "--interval", "1", "--on-new", hook}), "demo");
    ASSERT_TRUE(server.Done(std::chrono::seconds(20)));
    const auto result = glp.Stop(SIGTERM);

    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::ifstream in(record);
    const std::string written((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    EXPECT_EQ(written, "demo@127.0.0.1|2|bbb|Kim <kim@example.org>|" + subject + "|321\n");
    EXPECT_FALSE(std::filesystem::exists(marker));
    // Its output and its end are logged; a failing end is said.
    EXPECT_THAT(result.err, HasSubstr("on-new (message 2): hook-output"));
    EXPECT_THAT(result.err, HasSubstr("on-new (message 2): exit status 4"));
    std::filesystem::remove_all(folder);
}

// watch --all: each round visits every account with a session of its own
// (QUIT each); a new message is named by its account, an account that is
// down fails alone, and each account remembers its own listing.
TEST(GlpWatchTest, AllWatchesEveryAccountAndGoesOnPastOneThatIsDown) {
    ScriptedServer home, work;
    ScriptCheck(home, {"aaa"});
    ScriptCheck(home, {"aaa", "bbb"}, "For home", true);
    ScriptCheck(work, {"aaa"});
    ScriptCheck(work, {"aaa"}, "", true);
    testing::SettingsFolder settings;
    settings.Put("accounts.conf", testing::AccountSection("Home", home.Port()) +
                                      testing::AccountSection("Old", 1) +
                                      testing::AccountSection("Work", work.Port()));

    GlpChild glp({"--json", "watch", "--all", "--interval", "1"}, "demo", settings.Env());
    ASSERT_TRUE(home.Done(std::chrono::seconds(20)));
    ASSERT_TRUE(work.Done(std::chrono::seconds(20)));
    const auto result = glp.Stop(SIGTERM);

    EXPECT_EQ(result.exitCode, 0) << result.err;
    const auto lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 1u) << result.out;
    const json row = json::parse(lines[0]);
    EXPECT_EQ(row["account"], "Home");
    EXPECT_EQ(row["uid"], "bbb");
    EXPECT_EQ(row["subject"], "For home");
    EXPECT_THAT(result.err, ContainsRegex("Old: check failed: [^\n]*abgelehnt"));
    EXPECT_THAT(result.err, Not(HasSubstr("Home: check failed")));
    for (const ScriptedServer* server : {&home, &work}) {
        const auto sent = server->ReceivedLines();
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "QUIT"), 2);
    }
}

TEST(GlpWatchTest, StopSignalsEndItWithExitZero) {
    DemoServer pop3d(kCliMailbox);
    for (const int signal : {SIGINT, SIGTERM}) {
        GlpChild glp(pop3d.Args({"-v", "watch", "--interval", "60"}), "demo");
        // The first check runs and finds nothing new; then the pause.
        ASSERT_TRUE(glp.WaitForError("Check: 3 messages"));
        const auto result = glp.Stop(signal);
        EXPECT_EQ(result.exitCode, 0) << "signal " << signal << ": " << result.err;
        EXPECT_EQ(result.out, "");
    }
}

// A stop while a check waits on the server ends the check at once, as
// Disconnect abandons a command in the window: no "QUIT" after the
// abandoned command, no word of a failed check, exit 0.
TEST(GlpWatchTest, AStopEndsARunningCheckAtOnce) {
    const struct {
        const char* name;
        const char* commandSent;  // glp waits for its reply when the signal comes
        std::function<void(ScriptedServer&)> serve;
    } cases[] = {
        {"silent server", "> STAT",
         [](ScriptedServer& s) { s.Expect("STAT").Stall(std::chrono::seconds(30)); }},
        {"server that keeps sending", "> UIDL",
         [](ScriptedServer& s) {
             s.Expect("STAT").Send("+OK 1 500\r\n").Expect("CAPA").Send(kCapa).Expect("UIDL");
             s.Drip("+OK\r\n1 " + std::string(4000, 'u'), std::chrono::milliseconds(1));
         }},
    };
    for (const int signal : {SIGINT, SIGTERM}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", signal " + std::to_string(signal));
            ScriptedServer server;
            server.GreetAndAcceptLogIn("demo", "demo");
            c.serve(server);
            GlpChild glp(ScriptArgs(server, {"-v", "watch", "--interval", "60"}), "demo");
            ASSERT_TRUE(glp.WaitForError(c.commandSent));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const auto signalled = std::chrono::steady_clock::now();
            const auto result = glp.Stop(signal);
            const auto took = std::chrono::steady_clock::now() - signalled;
            server.Release();
            EXPECT_EQ(result.exitCode, 0) << result.err;
            // Before, the stop waited for the 60 s read limit or for ever.
            EXPECT_LT(took, std::chrono::seconds(5));
            EXPECT_THAT(result.err, Not(HasSubstr("check failed")));
            EXPECT_THAT(server.ReceivedLines(), Not(Contains("QUIT")));
        }
    }
}

TEST(GlpStatusTest, PrintsCountAndSizeForPeopleAndScripts) {
    DemoServer pop3d(kCliMailbox);
    const auto text = RunGlp(pop3d.Args({"status"}), "demo");
    ASSERT_EQ(text.exitCode, 0) << text.err;
    const auto jsonRun = RunGlp(pop3d.Args({"--json", "status"}), "demo");
    ASSERT_EQ(jsonRun.exitCode, 0) << jsonRun.err;
    const json status = json::parse(jsonRun.out);
    EXPECT_EQ(status["count"], 3);
    EXPECT_GT(status["size"].get<int64_t>(), 0);
    EXPECT_EQ(text.out,
              "3 messages, " + std::to_string(status["size"].get<int64_t>()) + " bytes\n");
}

}  // namespace
}  // namespace glp
