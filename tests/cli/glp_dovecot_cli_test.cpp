// glp against a real POP3 server: the private Dovecot of the integration
// tests (settings from the GLP_DOVECOT_* variables of its wrapper).
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/cli/GlpProcess.h"

namespace glp {
namespace {

std::string Setting(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

TEST(GlpDovecotTest, ListsTheWholeMailboxWithPlainAndApopLogIn) {
    const std::string port = Setting("GLP_DOVECOT_PORT");
    ASSERT_FALSE(port.empty()) << "run through with-dovecot-env.sh";
    const size_t count = std::stoul(Setting("GLP_DOVECOT_MESSAGE_COUNT"));
    const long octets = std::stol(Setting("GLP_DOVECOT_MAILBOX_OCTETS"));

    for (const bool apop : {false, true}) {
        SCOPED_TRACE(apop ? "APOP" : "USER/PASS");
        std::vector<std::string> args{"--host", Setting("GLP_DOVECOT_HOST"), "--port", port,
                                      "--user", Setting("GLP_DOVECOT_USER"), "--json"};
        if (apop) args.push_back("--apop");
        args.push_back("list");
        const auto result = testing::RunGlp(args, Setting("GLP_DOVECOT_PASSWORD"));
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const auto list = nlohmann::json::parse(result.out);
        ASSERT_EQ(list.size(), count);
        long total = 0;
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i]["number"], i + 1);
            EXPECT_FALSE(list[i].contains("error")) << list[i].dump();
            total += list[i].value("size", 0L);
        }
        EXPECT_EQ(total, octets);
    }
}

TEST(GlpDovecotTest, PipelinedListingGivesTheSameJsonAsOneCommandAtATime) {
    const std::string port = Setting("GLP_DOVECOT_PORT");
    ASSERT_FALSE(port.empty()) << "run through with-dovecot-env.sh";
    const std::vector<std::string> common{"--host", Setting("GLP_DOVECOT_HOST"), "--port", port,
                                          "--user", Setting("GLP_DOVECOT_USER"), "--json", "-v"};
    std::vector<std::string> pipelined = common;
    pipelined.push_back("list");
    std::vector<std::string> plain = common;
    plain.push_back("--no-pipelining");
    plain.push_back("list");
    const auto fast = testing::RunGlp(pipelined, Setting("GLP_DOVECOT_PASSWORD"));
    const auto slow = testing::RunGlp(plain, Setting("GLP_DOVECOT_PASSWORD"));
    ASSERT_EQ(fast.exitCode, 0) << fast.err;
    ASSERT_EQ(slow.exitCode, 0) << slow.err;
    const std::string pipelining = "Sending commands ahead: the server offers PIPELINING.";
    EXPECT_NE(fast.err.find(pipelining), std::string::npos) << fast.err;
    EXPECT_EQ(slow.err.find(pipelining), std::string::npos) << slow.err;
    EXPECT_EQ(fast.out, slow.out);
    EXPECT_EQ(nlohmann::json::parse(fast.out).size(),
              std::stoul(Setting("GLP_DOVECOT_MESSAGE_COUNT")));
}

}  // namespace
}  // namespace glp
