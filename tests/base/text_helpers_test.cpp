/*
 * Pins down the string helpers at byte level: trimming, ASCII case changes, strict number parsing
 * with its exact error text, one-based search and splitting at a delimiter. The inputs include
 * NULs and bytes above 127, which have to pass as ordinary bytes whatever the locale.
 */
#include <gtest/gtest.h>

#include "base/IdGlobal.h"
#include "base/SysUtils.h"

using namespace glp;

TEST(Trim, RemovesBytesZeroToThirtyTwoAtBothEnds) {
    // The length 9 keeps the leading NUL; without it the string would end there and be empty.
    EXPECT_EQ(Trim(std::string("\0\t a b \r\n", 9)), "a b");
    EXPECT_EQ(TrimLeft("  x "), "x ");
    EXPECT_EQ(TrimRight("  x \x1f"), "  x");
    EXPECT_EQ(Trim("\xA0x\xA0"), "\xA0x\xA0");  // 160 is not whitespace here
    EXPECT_EQ(Trim(" \t "), "");
}

TEST(UpperCase, ChangesAsciiLettersOnly) {
    EXPECT_EQ(UpperCase("abz\xE4\xFC-Q"), "ABZ\xE4\xFC-Q");
    EXPECT_TRUE(SameText("Content-Type", "CONTENT-type"));
    // These two bytes differ by 32, as ASCII letters of either case do, yet must not match.
    EXPECT_FALSE(SameText("\xE4", "\xC4"));
}

struct IntCase {
    const char* text;
    bool ok;
    int32_t value;
};

TEST(StrToInt, StrictDecimalWithinRange) {
    // INT32_MIN has a magnitude one above INT32_MAX, so parsing the digits as int32_t and negating
    // afterwards would overflow.
    const IntCase cases[] = {
        {"0", true, 0},
        {"110", true, 110},
        {"-7", true, -7},
        {"+7", true, 7},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"abc", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"0x10", false, 0},
        {"99999999999999999999", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.ok) {
            EXPECT_EQ(StrToInt(c.text), c.value);
        } else {
            EXPECT_EQ(StrToIntDef(c.text, -1), -1);
            try {
                StrToInt(c.text);
                // Unlike FAIL, this does not leave the test, so the later rows still run.
                ADD_FAILURE() << "no exception";
            } catch (const EConvertError& e) {
                EXPECT_EQ(e.Message(),
                          std::string("'") + c.text + "' ist kein gültiger Integerwert");
            }
        }
    }
}

TEST(HexToInt, QuotesDollarAndDigitsOnFailure) {
    EXPECT_EQ(HexToInt("fC"), 252);
    try {
        HexToInt("ZZ");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'$ZZ' ist kein gültiger Integerwert");
    }
}

TEST(TextPos, OneBasedAndZeroWhenAbsent) {
    EXPECT_EQ(TextPos("b", "abc"), 2u);
    EXPECT_EQ(TextPos("x", "abc"), 0u);
    // Empty search text counts as absent, where std::string::find would report a match at the
    // start.
    EXPECT_EQ(TextPos("", "abc"), 0u);
    EXPECT_EQ(TextPos("abcd", "abc"), 0u);
}

TEST(TakeUntil, SplitsAndConsumes) {
    std::string s = "+OK 2 320";
    EXPECT_EQ(TakeUntil(s, " "), "+OK");
    EXPECT_EQ(s, "2 320");

    s = "nodelim";
    EXPECT_EQ(TakeUntil(s, " "), "nodelim");
    EXPECT_EQ(s, "");

    s = "a b";
    EXPECT_EQ(TakeUntil(s, " ", false), "a");
    EXPECT_EQ(s, "a b");

    s = "nodelim";
    EXPECT_EQ(TakeUntil(s, " ", false), "nodelim");
    EXPECT_EQ(s, "nodelim");

    s = "text/plain; CharSet=utf-8";
    // The last argument turns off case sensitivity. The delimiter is consumed but not returned.
    EXPECT_EQ(TakeUntil(s, "charset=", true, false), "text/plain; ");
    EXPECT_EQ(s, "utf-8");

    s = "text/plain; CharSet=utf-8";
    EXPECT_EQ(TakeUntil(s, "charset="), "text/plain; CharSet=utf-8");  // case-sensitive miss

    s = std::string("a\0b", 3);
    EXPECT_EQ(TakeUntil(s, std::string_view("\0", 1)), "a");
    EXPECT_EQ(s, "b");
}
