// glp show --text and the "readable" member of show --json: the real binary
// against glp-pop3d serving the fixtures of tests/data/render.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "tests/cli/GlpProcess.h"

namespace glp {
namespace {

using nlohmann::json;
using testing::DemoServer;
using testing::RunGlp;

const std::string kRenderMailbox = std::string(GLP_TEST_DATA_DIR) + "/render";
const std::string kPassword = "demo";

// Message numbers: the fixtures sorted by name.
constexpr int kAlternative = 1;
// Numbers start at 1, as in POP3. A fixture added or renamed in the folder shifts the constants of
// all files that sort after it.
constexpr int kKoi8r = 10;
constexpr int kNewsletter = 13;
constexpr int kShiftJis = 14;
constexpr int kUnknownCharset = 15;

TEST(GlpReadableTest, TextShowsLegacyCharsetsConverted) {
    DemoServer server(kRenderMailbox);
    ASSERT_NE(server.Port(), 0);
    // This call puts --text after the message number and the next one puts it before, so both
    // orders are covered. Whatever the charset of the mail, the output is compared as UTF-8.
    const auto russian = RunGlp(server.Args({"show", std::to_string(kKoi8r), "--text"}), kPassword);
    EXPECT_EQ(russian.exitCode, 0) << russian.err;
    EXPECT_EQ(russian.out, "Привет, мир!\n");
    const auto japanese =
        RunGlp(server.Args({"show", "--text", std::to_string(kShiftJis)}), kPassword);
    EXPECT_EQ(japanese.out, "こんにちは世界\n");
    // An unknown charset: the usual reading, and a note on stderr.
    const auto unknown =
        RunGlp(server.Args({"show", std::to_string(kUnknownCharset), "--text"}), kPassword);
    // The text must still come out readable, and the note naming the charset goes to stderr, so
    // stdout holds nothing but the message.
    EXPECT_EQ(unknown.out, "Grüße\n");
    EXPECT_NE(unknown.err.find("x-no-such-charset"), std::string::npos) << unknown.err;
}

TEST(GlpReadableTest, PreferPlainTakesThePlainAlternative) {
    DemoServer server(kRenderMailbox);
    const std::string n = std::to_string(kAlternative);
    // Without the option the HTML alternative is the one shown, which is why the plain one has to
    // be asked for.
    EXPECT_EQ(RunGlp(server.Args({"show", n, "--text"}), kPassword).out, "HTML version.\n");
    const auto plain = RunGlp(server.Args({"show", n, "--text", "--prefer-plain"}), kPassword);
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(plain.out, "Plain version.\n");
    // --json names the same part as --text.
    for (const auto& [preferPlain, shown] :
         {std::pair{false, "HTML version."}, std::pair{true, "Plain version."}}) {
        // Built anew for each case, so --prefer-plain from one round cannot leak into another.
        std::vector<std::string> args = {"--json", "show", n};
        if (preferPlain) args.push_back("--prefer-plain");
        const auto result = RunGlp(server.Args(args), kPassword);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // The member holds the text without the final newline that --text prints after it.
        EXPECT_EQ(json::parse(result.out)["readable"]["text"], shown);
    }
}

TEST(GlpReadableTest, NewsletterAsTextAndJson) {
    DemoServer server(kRenderMailbox);
    const auto text =
        RunGlp(server.Args({"show", std::to_string(kNewsletter), "--text"}), kPassword);
    EXPECT_EQ(text.exitCode, 0) << text.err;
    // Pins the layout of HTML turned into text: an image becomes its label in brackets, list items
    // get "* " or their number, and blank lines separate the blocks. The link shows its real
    // target after the words, because those words name a different site.
    EXPECT_EQ(
        text.out,
        "[Logo]\n\nNews\n\nRead example-bank.com <http://evil.example/login> now.\n\nGo js\n\n* "
        "one\n* "
        "two\n\n1. first\n2. second\n");

    const auto shown =
        RunGlp(server.Args({"--json", "show", std::to_string(kNewsletter)}), kPassword);
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    const json readable = json::parse(shown.out)["readable"];
    // The index refers to the message's parts, and "html" tells that the text was converted from
    // HTML.
    EXPECT_EQ(readable["part"], 0);
    EXPECT_EQ(readable["html"], true);
    // Ties the two forms together: the JSON text plus one newline must be exactly what --text
    // printed.
    EXPECT_EQ(readable["text"].get<std::string>() + "\n", text.out);
    // No notices means an empty array, not null or a missing member, so a reader can loop over it
    // without a check.
    EXPECT_EQ(readable["notices"], json::array());
}

}  // namespace
}  // namespace glp
