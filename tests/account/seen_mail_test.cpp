// What the checks last saw of each mailbox, kept between runs: read back as
// written, one mailbox rewritten without touching the others, odd bytes in
// keys and ids, and damaged or missing files giving nothing.
#include <gtest/gtest.h>

#include <string>

#include "account/SeenMail.h"
#include "tests/account/AccountTestSupport.h"

namespace glp {
namespace {

using glp::testing::FileText;
using glp::testing::ModeOf;
using glp::testing::NewTestFolder;
using glp::testing::PutFile;

TEST(SeenMail, EachMailboxReadsBackAsWrittenAndTheOthersStay) {
    const std::string path = NewTestFolder() + "/state/seen-mail";
    EXPECT_FALSE(ReadSeenMailbox(path, "alice@a.example:110"));

    const std::string odd = SeenMailboxKey("b.example", 995, "bob smith%\n");
    const TSeenMailbox home{2, {"aaa", "bbb"}};
    const TSeenMailbox work{3, {"id with blank", "100%", std::string("\x01\xff", 2)}};
    WriteSeenMailbox(path, SeenMailboxKey("a.example", 110, "alice"), home);
    WriteSeenMailbox(path, odd, work);
    WriteSeenMailbox(path, "nobody@c.example:110", {0, {}});
    EXPECT_EQ(ReadSeenMailbox(path, "alice@a.example:110"), home);
    EXPECT_EQ(ReadSeenMailbox(path, odd), work);
    EXPECT_EQ(ReadSeenMailbox(path, "nobody@c.example:110"), (TSeenMailbox{0, {}}));
    EXPECT_EQ(ModeOf(path), 0600u);

    // One mailbox rewritten: the others as they were.
    const TSeenMailbox later{1, {"bbb"}};
    WriteSeenMailbox(path, "alice@a.example:110", later);
    EXPECT_EQ(ReadSeenMailbox(path, "alice@a.example:110"), later);
    EXPECT_EQ(ReadSeenMailbox(path, odd), work);
    EXPECT_EQ(FileText(path).find("bob smith"), std::string::npos) << FileText(path);
}

TEST(SeenMail, ADamagedLineLosesOnlyItsMailbox) {
    const std::string path = NewTestFolder() + "/seen-mail";
    const struct {
        const char* line;
        bool readable;
    } rows[] = {
        {"k 2 aaa bbb", true}, {"k", false},       {"k two aaa", false}, {"k -1", false},
        {"k 1 a%zz", false},   {"k 1 a%4", false}, {"k 1 a%41", true},
    };
    for (const auto& row : rows) {
        PutFile(path, std::string("# note\n\nother 1 x\n") + row.line + "\n");
        EXPECT_EQ(ReadSeenMailbox(path, "k").has_value(), row.readable) << row.line;
        EXPECT_EQ(ReadSeenMailbox(path, "other"), (TSeenMailbox{1, {"x"}})) << row.line;
    }
    PutFile(path, "k 1 a%41\n");
    EXPECT_EQ(ReadSeenMailbox(path, "k"), (TSeenMailbox{1, {"aA"}}));
}

}  // namespace
}  // namespace glp
