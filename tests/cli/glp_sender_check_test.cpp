// glp's sender check: list, show and check-sender against messages signed at
// run time, with their keys and DMARC records served on loopback.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/cli/GlpProcess.h"
#include "tests/support/DkimFixtureServer.h"

namespace glp {
namespace {

using nlohmann::json;
using testing::DemoServer;
using testing::RunGlp;

namespace fs = std::filesystem;

const std::string kPassword = "demo";

// Each test builds its mailbox from fixtures by name and points glp at the fixture's own DNS
// server with --dns-server, so the verdicts do not depend on the network.
class GlpSenderCheckTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so all tests share one server with its keys
    // and signed messages.
    static void SetUpTestSuite() { dns_ = std::make_unique<DkimFixtureServer>(); }
    static void TearDownTestSuite() { dns_.reset(); }

    // A mailbox of the named fixtures, in this order.
    static std::string Mailbox(const std::vector<std::string>& names) {
        const std::string box = testing::MakeTempDirectory();
        for (size_t i = 0; i < names.size(); ++i) {
            // Numbering from 10 keeps name order equal to list order: 10, 11, 12 sort as written,
            // while "10" would sort before "2". That holds for up to 90 names, and names[i]
            // becomes message i + 1.
            fs::copy_file(dns_->Path(names[i]), box + "/" + std::to_string(i + 10) + ".eml");
        }
        return box;
    }

    // Null before SetUpTestSuite and after TearDownTestSuite. Mailbox() dereferences it, so call
    // that from inside a test, not from a static initialiser.
    static std::unique_ptr<DkimFixtureServer> dns_;
};
std::unique_ptr<DkimFixtureServer> GlpSenderCheckTest::dns_;

TEST_F(GlpSenderCheckTest, ListChecksFromTheHeaderAndShowWithTheBody) {
    DemoServer server(Mailbox({"rsa-good", "body-changed", "unsigned-reject"}));
    ASSERT_NE(server.Port(), 0);
    const auto listed =
        RunGlp(server.Args({"--json", "--dns-server", dns_->Server(), "list"}), kPassword);
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    const json list = json::parse(listed.out);
    ASSERT_EQ(list.size(), 3u);
    // A listing has only the header, so the signature over the header can pass while "body" stays
    // "unchecked" and the reason says so. In this initialiser the extra pair of braces around the
    // dkim entry makes it an array with one object.
    EXPECT_EQ(
        list[0]["sender_check"],
        (json{{"verdict", "verified"},
              {"domain", "bank.example"},
              {"reason", "signed by bank.example (DKIM rsa-sha256); the body is not checked yet"},
              {"dkim",
               {{{"domain", "bank.example"},
                 {"selector", "rsa1"},
                 {"algorithm", "rsa-sha256"},
                 {"result", "pass"},
                 {"body", "unchecked"}}}},
              {"dmarc", {{"domain", "bank.example"}, {"policy", "reject"}, {"result", "pass"}}},
              {"provider", nullptr}}));
    // The changed body cannot be seen from the header.
    EXPECT_EQ(list[1]["sender_check"]["verdict"], "verified");
    EXPECT_EQ(list[2]["sender_check"]["verdict"], "failed");
    // Without a signature the array is empty. The verdict is "failed" nonetheless, because the
    // domain's DMARC policy asks to reject unsigned mail.
    EXPECT_EQ(list[2]["sender_check"]["dkim"], json::array());

    // The same message 2 that the listing called verified. Now the body has been fetched, its hash
    // does not match, and the verdict turns to "failed".
    const auto shown =
        RunGlp(server.Args({"--json", "--dns-server", dns_->Server(), "show", "2"}), kPassword);
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    const json message = json::parse(shown.out);
    EXPECT_EQ(message["sender_check"]["verdict"], "failed");
    EXPECT_EQ(message["sender_check"]["dkim"][0]["result"], "fail");
    EXPECT_EQ(message["sender_check"]["dkim"][0]["body"], "fail");
    // Message 1 as the counterpart: with the body at hand, "unchecked" turns to "pass".
    const auto good =
        RunGlp(server.Args({"--json", "--dns-server", dns_->Server(), "show", "1"}), kPassword);
    ASSERT_EQ(good.exitCode, 0) << good.err;
    EXPECT_EQ(json::parse(good.out)["sender_check"]["dkim"][0]["body"], "pass");

    const auto table = RunGlp(server.Args({"--dns-server", dns_->Server(), "list"}), kPassword);
    ASSERT_EQ(table.exitCode, 0) << table.err;
    EXPECT_NE(table.out.find("Sender"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("verified"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("FAILED"), std::string::npos) << table.out;
    // Below the table each such warning starts with the message number, since the row itself only
    // has room for a short word.
    EXPECT_NE(table.out.find("3: possibly forged: claims bank.example, not verified: no "
                             "signature, and bank.example asks to reject such mail\n"),
              std::string::npos)
        << table.out;

    const auto text = RunGlp(server.Args({"--dns-server", dns_->Server(), "show", "2"}), kPassword);
    // rfind with position 0 can only match at the very start, so this checks that the verdict
    // stands above the header fields.
    EXPECT_EQ(text.out.rfind("Sender check: failed: claims bank.example, not verified: the body "
                             "was changed after signing",
                             0),
              0u)
        << text.out;

    const auto off = RunGlp(server.Args({"--json", "--no-sender-check", "list"}), kPassword);
    ASSERT_EQ(off.exitCode, 0) << off.err;
    // When the check is off the member is left out altogether, not set to null.
    EXPECT_FALSE(json::parse(off.out)[0].contains("sender_check"));
}

TEST_F(GlpSenderCheckTest, CheckSenderReadsFilesAndFolders) {
    const std::string box = Mailbox({"rsa-good", "ed25519-good", "revoked-key"});
    // Takes a folder and single files together and needs neither mailbox nor password. Results
    // come in argument order: the folder's three files by name, then the single file, then the
    // missing one, five in all.
    const auto result = RunGlp({"--json", "--dns-server", dns_->Server(), "check-sender", box,
                                dns_->Path("not-aligned"), box + "/missing.eml"},
                               std::nullopt);
    // A file that cannot be read does not stop the run: the others are still checked, and it keeps
    // its place as the fifth entry with an "error" member.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("missing.eml"), std::string::npos) << result.err;
    const json checks = json::parse(result.out);
    ASSERT_EQ(checks.size(), 5u) << checks.dump(1);
    const char* verdicts[] = {"verified", "verified", "failed", "failed"};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(checks[i]["sender_check"]["verdict"], verdicts[i]) << checks[i].dump();
    EXPECT_EQ(checks[0]["file"], box + "/10.eml");
    // A file holds the whole message, so the body is checked here, unlike in a listing.
    EXPECT_EQ(checks[0]["sender_check"]["dkim"][0]["body"], "pass");
    EXPECT_TRUE(checks[4].contains("error"));

    // The provider's results count for the host it belongs to.
    const std::string provider = dns_->Path("provider-pass");
    // The same file is checked twice, and only --host differs. Results written into the header by
    // a mail provider count when the mailbox host belongs to that provider; anyone could have
    // added them otherwise.
    const auto trusted = RunGlp({"--host", "pop.provider.example", "--dns-server", dns_->Server(),
                                 "check-sender", provider},
                                std::nullopt);
    EXPECT_EQ(trusted.exitCode, 0) << trusted.err;
    EXPECT_NE(trusted.out.find("Sender check: verified: provider.example says DMARC passed"),
              std::string::npos)
        << trusted.out;
    EXPECT_NE(trusted.out.find("  Provider provider.example: spf pass, dkim none, dmarc pass"),
              std::string::npos)
        << trusted.out;
    // Without --host the provider's results carry no weight, so the verdict falls back to what glp
    // can verify itself, and that fails.
    const auto untrusted =
        RunGlp({"--dns-server", dns_->Server(), "check-sender", provider}, std::nullopt);
    EXPECT_NE(untrusted.out.find("Sender check: failed"), std::string::npos) << untrusted.out;
}

}  // namespace
}  // namespace glp
