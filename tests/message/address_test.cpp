/*
 * Checks how address text is split into a name and an address, and how the two are put together
 * again for display. Tables of cases drive most tests, and each row's what text names it in a
 * failure message. Items are tested first, by parsing text and by setting the fields directly;
 * then lists are, which split a whole field into items and join them again. The last tests of each
 * kind pin down what remains after a parse error and which indexes raise.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "message/IdEMailAddress.h"

namespace glp {
namespace {

// The display column is what Text() gives after parsing, which may differ from the input: "John
// Doe" comes back with one blank, and a comment is lost.
struct ParseCase {
    const char* what;
    const char* text;
    const char* name;
    const char* address;
    const char* display;
};

TEST(EMailAddressItem, ParsesHeaderFormsAndDisplaysThem) {
    // Letters, digits and blanks leave a name bare, while a comma, dot, quote or backslash puts it
    // in quotes. A single word becomes the address but shows as empty text, because it has no "@"
    // and no name. The "\x01" literal is split because the "B" of "Bob" would otherwise be read as
    // another hex digit.
    const ParseCase cases[] = {
        {"empty", "", "", "", ""},
        {"blanks only", "  \t ", "", "", ""},
        {"name and bracketed address", "John  Doe <jd@example.com>", "John Doe", "jd@example.com",
         "John Doe <jd@example.com>"},
        {"quoted name with comma", "\"Doe, John\" <jd@example.com>", "Doe, John", "jd@example.com",
         "\"Doe, John\" <jd@example.com>"},
        {"name with an initial", "John Q. Doe <jd@example.com>", "John Q. Doe", "jd@example.com",
         "\"John Q. Doe\" <jd@example.com>"},
        {"escaped quote in quoted name", R"("Say \"hi\"" <a@b.org>)", "Say \"hi\"", "a@b.org",
         R"("Say \"hi\"" <a@b.org>)"},
        {"escaped backslash in quoted name", R"("a\\b" <a@b.org>)", "a\\b", "a@b.org",
         R"("a\\b" <a@b.org>)"},
        {"bare address", "jd@mail.example.com", "", "jd@mail.example.com", "jd@mail.example.com"},
        {"address with comment", "jd@example.com (John Doe)", "", "jd@example.com",
         "jd@example.com"},
        {"bracketed address alone", "<jd@example.com>", "", "jd@example.com", "jd@example.com"},
        {"blanks around a dot", "Jo <jd@example. com >", "Jo", "jd@example.com",
         "Jo <jd@example.com>"},
        {"single word", "postmaster", "", "postmaster", ""},
        {"two words without @", "John Doe", "John ", "", "John  <>"},
        {"digits and blanks stay bare", "Team 42 <t@x.org>", "Team 42", "t@x.org",
         "Team 42 <t@x.org>"},
        {"comment before the address", "(boss) <b@x.org>", "", "b@x.org", "b@x.org"},
        {"control byte before the name is trimmed",
         "(c)\x01"
         "Bob <b@x.org>",
         "Bob", "b@x.org", "Bob <b@x.org>"},
    };
    for (const auto& c : cases) {
        TIdEMailAddressItem item;
        // Stale values in both fields show that SetText replaces them even when the text is empty
        // or yields only one of the two.
        item.Name = "stale";
        item.Address = "stale@x.org";
        item.SetText(c.text);
        EXPECT_EQ(item.Name, c.name) << c.what;
        EXPECT_EQ(item.Address, c.address) << c.what;
        EXPECT_EQ(item.Text(), c.display) << c.what;
    }
}

struct DisplayCase {
    const char* what;
    const char* name;
    const char* address;
    const char* bracketed;
    const char* display;
};

// The fields are set directly here, so the quoting rules are tested apart from the parser.
TEST(EMailAddressItem, DisplayTextQuotesWhereNeeded) {
    const DisplayCase cases[] = {
        {"name without address", "Team", "", "<>", "Team <>"},
        {"nothing", "", "", "", ""},
        {"address without @ and no name", "", "local", "", ""},
        {"dotted local part stays bare", "", "john.doe@x.org", "john.doe@x.org", "john.doe@x.org"},
        {"local part with blank is quoted and bracketed", "", "john doe@x.org",
         "<\"john doe\"@x.org>", "<\"john doe\"@x.org>"},
        {"quote in local part is escaped", "", "a\"b@x.org", "<\"a\\\"b\"@x.org>",
         "<\"a\\\"b\"@x.org>"},
        {"last @ splits", "", "a@b@x.org", "<\"a@b\"@x.org>", "<\"a@b\"@x.org>"},
        {"name equal to upper-cased address", "A@B.ORG", "a@b.org", "<a@b.org>", "<a@b.org>"},
        {"name with comma", "Doe, John", "jd@x.org", "<jd@x.org>", "\"Doe, John\" <jd@x.org>"},
        {"non-ASCII name is quoted", "J\xC3\xBCrgen", "j@x.org", "<j@x.org>",
         "\"J\xC3\xBCrgen\" <j@x.org>"},
    };
    for (const auto& c : cases) {
        TIdEMailAddressItem item;
        item.Name = c.name;
        item.Address = c.address;
        EXPECT_EQ(item.BracketedAddress(), c.bracketed) << c.what;
        EXPECT_EQ(item.Text(), c.display) << c.what;
    }
}

TEST(EMailAddressItem, AtOutsideTheBracketsFailsKeepingWhatWasParsed) {
    TIdEMailAddressItem item;
    try {
        item.SetText("John <jd@x.org> @y.org");
        // Reached only if SetText did not throw. FAIL leaves the test at once, so the checks below
        // run only after the expected exception.
        FAIL() << "no error";
    } catch (const EIdEmailParseError& e) {
        EXPECT_STREQ(e.what(), "@ Outside-Adresse");
    }
    // Name and address are set before the stray "@" is met and are not rolled back, so a caller
    // that catches the error still has them.
    EXPECT_EQ(item.Name, "John");
    EXPECT_EQ(item.Address, "jd@x.org");
}

// displays holds one text per item. An empty string in it is an item that shows nothing, not a
// missing item.
struct ListCase {
    const char* what;
    const char* text;
    std::vector<std::string> displays;
    const char* joined;
};

TEST(EMailAddressList, AssignFromTextSplitsItemsGroupsAndQuotes) {
    const ListCase cases[] = {
        {"empty", "  ", {}, ""},
        {"one bare address", "a@x.org", {"a@x.org"}, "a@x.org"},
        {"empty item between commas",
         "a@x.org, , B <b@y.org>",
         {"a@x.org", "B <b@y.org>"},
         "a@x.org, B <b@y.org>"},
        {"group name dropped",
         "Team: a@x.org, \"B\" <b@y.org>;",
         {"a@x.org", "B <b@y.org>"},
         "a@x.org, B <b@y.org>"},
        {"comma inside quoted name",
         "\"Doe, John\" <jd@x.org>, c@z.org",
         {"\"Doe, John\" <jd@x.org>", "c@z.org"},
         "\"Doe, John\" <jd@x.org>, c@z.org"},
        {"comma inside comment",
         "a@x.org (x, y), b@y.org",
         {"a@x.org", "b@y.org"},
         "a@x.org, b@y.org"},
        {"escaped quote in quoted name",
         R"("a\"," <a@x.org>, b@y.org)",
         {R"("a\"," <a@x.org>)", "b@y.org"},
         R"("a\"," <a@x.org>, b@y.org)"},
        {"bare word dropped at a comma", "word, a@x.org", {"a@x.org"}, "a@x.org"},
        {"bare word dropped at the end", "a@x.org, word", {"a@x.org"}, "a@x.org"},
        {"bare word kept at a semicolon", "word; a@x.org", {"", "a@x.org"}, ", a@x.org"},
        {"bare word alone is kept", "word", {""}, ""},
        {"name without address kept",
         "John Doe, a@x.org",
         {"John  <>", "a@x.org"},
         "John  <>, a@x.org"},
        {"trailing comma", "a@x.org,", {"a@x.org"}, "a@x.org"},
    };
    for (const auto& c : cases) {
        TIdEMailAddressList list;
        // The stale item must be gone afterwards: AssignFromText replaces the list and does not
        // append to it.
        list.Add().SetText("stale@x.org");
        list.AssignFromText(c.text);
        std::vector<std::string> displays;
        for (int i = 0; i < list.Count(); ++i) displays.push_back(list[i].Text());
        EXPECT_EQ(displays, c.displays) << c.what;
        EXPECT_EQ(list.JoinedText(), c.joined) << c.what;
    }
}

// The second item is already in the list with its name and address when "@z" raises the error. The
// third is never reached, so the count is 2 and not 3.
TEST(EMailAddressList, ParseErrorKeepsItemsAddedSoFar) {
    TIdEMailAddressList list;
    EXPECT_THROW(list.AssignFromText("a@x.org, B <b@y.org> @z, c@z.org"), EIdEmailParseError);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[0].Address, "a@x.org");
    EXPECT_EQ(list[1].Name, "B");
    EXPECT_EQ(list[1].Address, "b@y.org");
}

TEST(EMailAddressList, IndexOutsideTheListRaises) {
    TIdEMailAddressList list;
    EXPECT_THROW(list.Items(0), EStringListError);
    list.Add();
    // With one item the only valid index is 0, so 1 tests the place just past the end.
    EXPECT_THROW(list.Delete(1), EStringListError);
}

}  // namespace
}  // namespace glp
