// glp reads mail as the RFCs define it, end to end: the real binary against
// glp-pop3d serving the fixtures of tests/data/reading.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/cli/GlpProcess.h"

namespace glp {
namespace {

using nlohmann::json;
using testing::DemoServer;
using testing::RunGlp;

const std::string kReadingMailbox = std::string(GLP_TEST_DATA_DIR) + "/reading";
const std::string kPassword = "demo";
// How a misleading sender has to be shown: the real address comes first, and the name, which
// itself looks like an address, follows in quotes and parentheses. The other way round, the name
// could pass for the sender.
const std::string kForgedShown = "attacker@evil.example (\"Bank <ceo@bank.com> (\")";

// Uses EXPECT because ASSERT only works in functions that return void. After a failed run the
// parse still happens and throws if stdout holds no JSON.
json ShowJson(DemoServer& server, int number) {
    const auto result = RunGlp(server.Args({"--json", "show", std::to_string(number)}), kPassword);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return json::parse(result.out);
}

TEST(GlpReadingTest, AddressesAndEncodedWords) {
    DemoServer server(kReadingMailbox);
    ASSERT_NE(server.Port(), 0);
    const json message = ShowJson(server, 1);
    EXPECT_EQ(message["from"]["address"], "attacker@evil.example");
    EXPECT_EQ(message["from"]["name"], "Bank <ceo@bank.com> (");
    EXPECT_EQ(message["from"]["shown"], kForgedShown);
    // The field names two senders: "from" carries a single one, and from_all has them all.
    ASSERT_EQ(message["from_all"].size(), 2u);
    EXPECT_EQ(message["from_all"][1]["address"], "k@y.example");
    // The recipient's name contains a comma, yet it must stay one recipient: the field has to be
    // split before the name is decoded.
    ASSERT_EQ(message["recipients"].size(), 1u);
    EXPECT_EQ(message["recipients"][0]["name"], "Müller, Hans");
    EXPECT_EQ(message["cc"][0]["text"], "<a@b>@c");
    // A Cc that cannot be parsed keeps its text as written and adds one entry here, led by the
    // name of the field.
    EXPECT_EQ(message["header_faults"], json::array({"Cc: @ Outside-Adresse"}));
    // Neither piece is a valid encoded word: "=G1" is not a hex pair, and the second has a space
    // inside. Both stay undecoded.
    EXPECT_EQ(message["subject"], "=?UTF-8?Q?a=G1?= =?UTF-8? Q?abc?= tail");

    // The listing and the text form show the same sender.
    const auto list = RunGlp(server.Args({"--json", "list"}), kPassword);
    ASSERT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(json::parse(list.out)[0]["from"], kForgedShown);
    const auto text = RunGlp(server.Args({"show", "1"}), kPassword);
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find("From:         " + kForgedShown + "\n"), std::string::npos) << text.out;
}

TEST(GlpReadingTest, MimeStructureAndContentCodings) {
    DemoServer server(kReadingMailbox);
    const json parts = ShowJson(server, 2)["parts"];
    ASSERT_EQ(parts.size(), 5u) << parts.dump();
    // None of these equals signs is followed by two hex digits, so none is a quoted-printable
    // escape and all must survive as text.
    EXPECT_EQ(parts[0]["lines"], json::array({"a=od&b=1 x=G1 y=4"}));
    const char* html = "b53a55383d2f1f040ab010606d7911907f1a17f979f1d475fb4ac226243135e5";
    EXPECT_EQ(parts[1]["sha256"], html);
    EXPECT_FALSE(parts[1].contains("damaged"));
    // Parts 1 and 2 decode to the same bytes. Part 2 has more data after its "=" end mark, which
    // is dropped and reported in "damaged"; the intact part has no such member.
    EXPECT_EQ(parts[2]["sha256"], html);
    EXPECT_EQ(parts[2]["damaged"], "Base64-Daten nach dem Ende (\"=\") ignoriert.");
    // Data that breaks off is not thrown away: the 45 whole bytes before the break are kept and
    // the damage is reported.
    EXPECT_EQ(parts[3]["size"], 45);
    EXPECT_EQ(parts[3]["damaged"], "Base64-Daten enden mitten in einem Byte.");
    EXPECT_EQ(parts[4]["kind"], "attachment");
    // The name contains the part's index, and "save" below has to write the file under the same
    // name.
    EXPECT_EQ(parts[4]["file_name"], "part-4.png");
    EXPECT_EQ(parts[4]["sha256"],
              "4c4b6a3be1314ab86138bef4314dde022e600960d8689a2c8f8631802d20dab6");

    const auto text = RunGlp(server.Args({"show", "2"}), kPassword);
    EXPECT_NE(text.out.find("Part 3 is damaged: Base64-Daten enden mitten in einem Byte.\n"),
              std::string::npos)
        << text.out;
    // The leading :: is needed because inside glp the name testing means glp::testing, not
    // GoogleTest. The directory name is fixed, so leftovers of an aborted run are removed first.
    const std::string dir = ::testing::TempDir() + "glp-reading-save";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto saved = RunGlp(server.Args({"save", "2", "4", dir}), kPassword);
    EXPECT_EQ(saved.exitCode, 0) << saved.err;
    EXPECT_TRUE(std::filesystem::exists(dir + "/part-4.png"));
    std::filesystem::remove_all(dir);
}

TEST(GlpReadingTest, SinglePartQuotedPrintableKeepsItsEmptyFirstLine) {
    DemoServer server(kReadingMailbox);
    const json parts = ShowJson(server, 3)["parts"];
    ASSERT_EQ(parts.size(), 1u);
    // The empty string is a line of the body itself and must not be swallowed along with the blank
    // line that ends the header.
    EXPECT_EQ(parts[0]["lines"], json::array({"", "second line continued"}));
}

TEST(GlpReadingTest, BareAddressesWithoutACommaAreNeverMerged) {
    DemoServer server(kReadingMailbox);
    const json message = ShowJson(server, 4);
    // The field as written, with a fault; no address made of both.
    EXPECT_EQ(message["from"]["address"], "");
    EXPECT_EQ(message["from"]["shown"], "a@example.org b@example.org");
    EXPECT_EQ(message["recipients"][0]["text"], "c@example.org (Carl) d@example.org");
    EXPECT_EQ(message["header_faults"],
              json::array({"From: @ Outside-Adresse", "To: @ Outside-Adresse"}));
    const auto list = RunGlp(server.Args({"--json", "list"}), kPassword);
    // Index 3 is message 4; the listing must show the same text as the message.
    EXPECT_EQ(json::parse(list.out)[3]["from"], "a@example.org b@example.org");
}

}  // namespace
}  // namespace glp
