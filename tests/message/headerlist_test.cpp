/*
 * Checks that header lines can be looked up by name, changed in place and folded without altering
 * what is read back. A header may span several lines, each continuation starting with white space;
 * lookups join these lines again with one blank, while storing replaces the whole group and wraps
 * the new text. The two directions are therefore tested together: a long value is stored, its
 * lines are inspected, and ValueOf has to return it. The last tests call the wrapping functions
 * directly to fix where a cut falls.
 */
#include <gtest/gtest.h>

#include <string>

#include "message/IdHeaderList.h"

namespace glp {
namespace {

struct LookupCase {
    const char* what;
    TIdHeaderList lines;
    const char* name;
    const char* value;
};

TEST(HeaderList, ValueOfFindsFirstMatchAndJoinsFolds) {
    // White space on both sides of a fold shrinks to one blank: "Hello   " and "\t  World  " give
    // "Hello World". Continuations holding only blanks add nothing. An empty line has no leading
    // blank, so it ends the header, and the " b" after it is not read.
    const LookupCase cases[] = {
        {"upper-case name", {"SUBJECT: x"}, "subject", "x"},
        {"mixed-case name", {"Subject: x"}, "subject", "x"},
        {"first duplicate wins", {"Subject: first", "Subject: second"}, "Subject", "first"},
        {"absent", {"From: a@b.c"}, "Subject", ""},
        {"fold with blank and tab", {"Keywords: a,", " b", "\tc"}, "Keywords", "a, b c"},
        {"whitespace runs at folds",
         {"Subject: Hello   ", "\t  World  "},
         "Subject",
         "Hello World"},
        {"empty value", {"Subject:"}, "Subject", ""},
        {"blank folds after an empty value", {"Subject:", " ", "\t", " a", "  "}, "Subject", "a"},
        {"empty line ends folding", {"Subject: a", "", " b"}, "Subject", "a"},
        {"next header ends folding", {"Subject: a", "To: b"}, "Subject", "a"},
        {"blank before colon is part of the name", {"Subject : x"}, "Subject", ""},
        {"value of a later header", {"From: a", "To: x,", "  y"}, "to", "x, y"},
    };
    // All rows run in one test, so the row's text is added to a failure to tell which one it was.
    for (const auto& c : cases) {
        EXPECT_EQ(c.lines.ValueOf(c.name), c.value) << c.what;
    }
}

TEST(HeaderList, NamesAndIndexesOutsideTheList) {
    const TIdHeaderList h{"Subject: x", "no colon here", " cont"};
    EXPECT_EQ(h.NameAt(0), "Subject");
    EXPECT_EQ(h.NameAt(1), "");
    EXPECT_EQ(h.FindHeader("SUBJECT"), 0);
    EXPECT_EQ(h.FindHeader("To"), -1);
    EXPECT_EQ(h.ValueAt(-1), "");
    // Index 3 is one past the last line. ValueAt answers with an empty string there, but NameAt
    // throws, so callers of NameAt must check the range first.
    EXPECT_EQ(h.ValueAt(3), "");
    EXPECT_THROW(h.NameAt(3), EStringListError);
}

struct StoreCase {
    const char* what;
    TIdHeaderList before;
    const char* name;
    const char* value;
    TIdHeaderList after;
};

TEST(HeaderList, StoreValueReplacesAppendsAndRemoves) {
    // Replacing takes the old continuation lines away and keeps the header's position; the name is
    // written as the caller gave it, so "content-type" becomes "Content-Type". An empty value
    // removes only the first match, leaving "X: 3" in place.
    const StoreCase cases[] = {
        {"replaces a folded header in place",
         {"From: a", "Content-Type: a", " b", "\tc", "To: z"},
         "Content-Type",
         "text/plain",
         {"From: a", "Content-Type: text/plain", "To: z"}},
        {"matches the name case-insensitively",
         {"content-type: a"},
         "Content-Type",
         "b",
         {"Content-Type: b"}},
        {"appends when absent", {"From: a"}, "Subject", "Hi", {"From: a", "Subject: Hi"}},
        {"empty value removes the first match with its folds",
         {"X: 1", " more", "Y: 2", "X: 3"},
         "X",
         "",
         {"Y: 2", "X: 3"}},
        {"empty value for an absent header changes nothing", {"Y: 2"}, "X", "", {"Y: 2"}},
        {"an empty line after the header is kept",
         {"X: 1", "", " y"},
         "X",
         "2",
         {"X: 2", "", " y"}},
    };
    for (const auto& c : cases) {
        // The table is const and StoreValue changes the list, so each row works on a copy.
        TIdHeaderList h = c.before;
        h.StoreValue(c.name, c.value);
        EXPECT_EQ(h, c.after) << c.what;
    }
}

// Every piece begins with a blank except the first; no piece ends in whitespace.
void ExpectWellFormedFolds(const TIdHeaderList& h, const std::string& what) {
    ASSERT_FALSE(h.empty()) << what;
    for (size_t i = 0; i < h.size(); ++i) {
        // Must be fatal: back() on an empty string is undefined. A fatal failure leaves only this
        // helper, and the calling test goes on.
        ASSERT_FALSE(h[i].empty()) << what;
        // Two truth values are compared, so a blank at the start of the first line fails just like
        // a missing one later.
        EXPECT_EQ(h[i][0] == ' ', i > 0) << what << " line " << i;
        EXPECT_NE(h[i].back(), ' ') << what << " line " << i;
    }
}

struct WrapCase {
    const char* what;
    std::string value;
    std::string readBack;  // the value as ValueOf returns it after storing
    size_t minLines;
    size_t maxLines;
};

TEST(HeaderList, StoredLongLinesWrapAndReadBack) {
    const std::string words =
        "one two three four five six seven eight nine ten eleven twelve "
        "thirteen fourteen fifteen sixteen seventeen eighteen nineteen";
    // "X: " plus 75 characters: the whole line is exactly 78 characters.
    const std::string fits(75, 'f');
    // The quoted part alone has 87 characters and a blank in the middle, so it tempts a break at
    // 78. The only place for one is after "attachment;".
    const std::string quoted =
        "attachment; filename=\"" + std::string(40, 'q') + " " + std::string(40, 'r') + ".pdf\"";
    // With "X: " in front, the comma is character 74 of 94, the only break inside the value. The
    // continuation needs a leading blank, which reading cannot tell from a real one.
    const std::string commaRun = std::string(70, 'a') + "," + std::string(20, 'b');
    const WrapCase cases[] = {
        {"78 characters stay one line", fits, fits, 1, 1},
        {"words fold at blanks", words, words, 2, 3},
        {"quoted text is never broken", quoted, quoted, 1, 2},
        {"a fold after a comma reads back as comma and blank", commaRun,
         std::string(70, 'a') + ", " + std::string(20, 'b'), 2, 3},
    };
    for (const auto& c : cases) {
        // Neighbours on both sides show that only the lines of X change, and the old fold must
        // disappear with the old value.
        TIdHeaderList h{"Before: 1", "X: old", " old fold", "After: 2"};
        h.StoreValue("X", c.value);
        EXPECT_EQ(h.front(), "Before: 1") << c.what;
        EXPECT_EQ(h.back(), "After: 2") << c.what;
        const TIdHeaderList header(h.begin() + 1, h.end() - 1);
        ExpectWellFormedFolds(header, c.what);
        EXPECT_GE(header.size(), c.minLines) << c.what;
        EXPECT_LE(header.size(), c.maxLines) << c.what;
        EXPECT_EQ(h.ValueOf("X"), c.readBack) << c.what;
    }
}

TEST(HeaderList, QuotedFileNameIsNeverBrokenInsideTheQuotes) {
    const std::string name = "\"" + std::string(30, 'n') + " " + std::string(60, 'm') + ".zip\"";
    const std::string value = "attachment; filename=" + name + "; size=1";
    TIdHeaderList h;
    h.StoreValue("Content-Disposition", value);
    // The middle line has 108 characters: quoted text may pass the limit rather than be cut. The
    // other breaks fall at blanks, so the value reads back unchanged.
    EXPECT_EQ(h, (TIdHeaderList{"Content-Disposition: attachment;", " filename=" + name + ";",
                                " size=1"}));
    EXPECT_EQ(h.ValueOf("Content-Disposition"), value);
}

TEST(HeaderList, WrapHeaderLineCutsAtTheLastBreakBeforeColumn78OrTheFirstAfterIt) {
    // Longer than a whole line by itself, so neither case can stay within the limit. The blank at
    // a cut is kept as the first character of the next line.
    const std::string xs(80, 'x');
    // No break character before column 78: cut at the first one after it.
    EXPECT_EQ(TIdHeaderList::WrapHeaderLine("X-Long:" + xs + " tail"),
              (TStringList{"X-Long:" + xs, " tail"}));
    // The blank after the colon is the last break before column 78.
    EXPECT_EQ(TIdHeaderList::WrapHeaderLine("Subject: " + xs + " tail"),
              (TStringList{"Subject:", " " + xs, " tail"}));
}

TEST(WrapAtBreaks, KeepsExistingBreaksAndQuotes) {
    EXPECT_EQ(WrapAtBreaks("short line", "\r\n ", " ", 78), "short line");
    // The mark goes in after the blank: "aa " fills the three columns, then "|" follows. In the
    // quoted case below, the blank inside the quotes is passed over and the cut waits for the next
    // one.
    EXPECT_EQ(WrapAtBreaks("aa bb cc", "|", " ", 3), "aa |bb |cc");
    EXPECT_EQ(WrapAtBreaks("\"aa bb\" cc", "|", " ", 3), "\"aa bb\" |cc");
    EXPECT_EQ(WrapAtBreaks("aa|bb", "|", " ", 78), "aa|bb");
}

}  // namespace
}  // namespace glp
