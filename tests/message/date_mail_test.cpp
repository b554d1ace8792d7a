// Date header values into local time, in zones the tests set themselves.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/DateTime.h"
#include "message/IdMailDate.h"
#include "tests/support/ScopedTimeZone.h"

namespace glp {
namespace {

// In a POSIX TZ string the number is what must be added to local time to get UTC, so its sign is
// the reverse of the usual one: -1 lies one hour east. A name that holds a sign or digits has to
// stand in angle brackets.
constexpr const char* kOneHourEast = "<+01>-1";
// Summer time runs from the last Sunday in March to the last Sunday in October at 03:00. With the
// rule written out, the test does not depend on the machine's zone files.
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr const char* kFiveThirtyWest = "<-0530>5:30";

// Comparing text to the second avoids comparing fractions of a day exactly, and a failure shows a
// readable date.
std::string Format(TDateTime value) {
    const TDateParts d = DecodeDate(value);
    const TTimeParts t = DecodeTime(value);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", d.Year, d.Month, d.Day, t.Hour,
                  t.Min, t.Sec);
    return buf;
}

struct DateCase {
    const char* name;
    const char* header;
    const char* expectedLocal;
};

class MailDateOneHourEast : public testing::TestWithParam<DateCase> {
protected:
    // As a member, the zone is set before each test body runs.
    ScopedTimeZone zone_{kOneHourEast};
};

TEST_P(MailDateOneHourEast, ConvertsToLocal) {
    EXPECT_EQ(Format(MailDateToLocal(GetParam().header)), GetParam().expectedLocal);
}

// The expected value is the written time minus its zone plus one hour for the local zone: 10:11
// -0500 is 15:11 UTC and so 16:11. A zone that cannot be read counts as UTC. Day 0 is 1899-12-30
// and is shifted too: with +0100 the two hours cancel out to 00:00, without a readable zone it
// becomes 01:00.
const DateCase kDateCases[] = {
    {"Rfc822", "Tue, 13 Jan 2004 10:11:12 +0100", "2004-01-13 10:11:12"},
    {"FullDayNameSkipped", "Tuesday, 13 Jan 2004 10:11:12 +0100", "2004-01-13 10:11:12"},
    {"GmtCountsAsUtc", "13 Jan 2004 10:11:12 GMT", "2004-01-13 11:11:12"},
    {"ZoneNameCountsAsUtc", "13 Jan 2004 10:11:12 EST", "2004-01-13 11:11:12"},
    {"TwoDigitYearAndWestZone", "13 Jan 04 10:11 -0500", "2004-01-13 16:11:00"},
    {"TwoDigitYearNinetyNine", "13 Jan 99 10:11 -0500", "1999-01-13 16:11:00"},
    {"ZoneCrossesMidnight", "31 Dec 2003 23:30:00 -0100", "2004-01-01 01:30:00"},
    {"DashSeparated", "13-Jan-2004 10:11:12 +0000", "2004-01-13 11:11:12"},
    {"MonthFirstYearLast", "Tue Jan 13 10:11:12 2004", "2004-01-13 11:11:12"},
    {"LowerCaseNames", "tue, 13 jan 2004 10:11:12 +0100", "2004-01-13 10:11:12"},
    {"NoTime", "13 Jan 2004", "2004-01-13 01:00:00"},
    {"ZoneWithColonIgnored", "13 Jan 2004 10:11:12 +01:00", "2004-01-13 11:11:12"},
    {"ZoneOutOfRangeIgnored", "13 Jan 2004 10:11:12 +2400", "2004-01-13 11:11:12"},
    // Unreadable dates are day 0 before the zone corrections.
    {"FullMonthNameUnreadable", "13 January 2004 10:11:12", "1899-12-30 01:00:00"},
    {"RefusedTimeStillShiftedByZone", "13 Jan 2004 24:00:00 +0100", "1899-12-30 00:00:00"},
    {"RefusedTimeThenShortZone", "13 Jan 2004 24:00:00    +1", "1899-12-30 01:00:00"},
    {"RefusedDay", "30 Feb 2004 10:00:00", "1899-12-30 01:00:00"},
    {"YearOutOfRange", "13 Jan 10000 10:00:00", "1899-12-30 01:00:00"},
    {"Empty", "", "1899-12-30 01:00:00"},
    {"OnlyBlanks", "   ", "1899-12-30 01:00:00"},
};

// The name column becomes part of the test's name, so each must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, MailDateOneHourEast, testing::ValuesIn(kDateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The argument is changed: the date and the blanks after it are taken off, and the zone is left
// for the caller.
TEST(MailDateRaw, LeavesTheZoneInTheText) {
    std::string s = "  Tue, 13 Jan 2004 10:11:12   +0100 (CET)";
    EXPECT_EQ(Format(MailDateRaw(s)), "2004-01-13 10:11:12");
    EXPECT_EQ(s, "+0100 (CET)");
}

// The refused hour 24 makes the result 0, but the text has still moved on to the zone. A caller
// can therefore not tell a failure from what is left of the text.
TEST(MailDateRaw, FailureLeavesTextWhereItStopped) {
    std::string s = "13 Jan 2004 24:00:00 +0100";
    EXPECT_EQ(MailDateRaw(s), 0);
    EXPECT_EQ(s, "+0100");
}

// July gets two hours and January one, whatever the season in which the test runs.
TEST(MailDateDaylightSaving, UsesTheOffsetInEffectAtTheDate) {
    ScopedTimeZone zone(kCentralEurope);
    EXPECT_EQ(Format(MailDateToLocal("Tue, 13 Jul 2004 10:11:12 +0000")), "2004-07-13 12:11:12");
    EXPECT_EQ(Format(MailDateToLocal("Tue, 13 Jan 2004 10:11:12 +0000")), "2004-01-13 11:11:12");
    // 01:30 UTC on the last Sunday of October 2004 is 02:30 CET, just after
    // the change back; 00:30 UTC is 02:30 CEST, just before it.
    EXPECT_EQ(Format(MailDateToLocal("31 Oct 2004 01:30:00 +0000")), "2004-10-31 02:30:00");
    EXPECT_EQ(Format(MailDateToLocal("31 Oct 2004 00:30:00 +0000")), "2004-10-31 02:30:00");
}

TEST(HeldTimeZone, KeepsTheZoneReadAtItsStartUntilTheLastHoldEnds) {
    ScopedTimeZone zone(kOneHourEast);
    {
        HeldTimeZone outer;
        {
            HeldTimeZone inner;
            // Changed underneath the command, as a new zone file would be.
            setenv("TZ", kFiveThirtyWest, 1);
            EXPECT_DOUBLE_EQ(LocalUtcOffset(), 1.0 / 24);
        }
        // The end of the inner hold must not release the zone while the outer one still lives.
        EXPECT_DOUBLE_EQ(LocalUtcOffset(), 1.0 / 24);
    }
    // With both holds gone the changed TZ is read. Offsets are fractions of a day, west negative,
    // so 5:30 west is -5.5 / 24.
    EXPECT_DOUBLE_EQ(LocalUtcOffset(), -5.5 / 24);
}

TEST(LocalUtcOffset, FollowsTheZoneSign) {
    {
        ScopedTimeZone zone(kOneHourEast);
        EXPECT_DOUBLE_EQ(LocalUtcOffset(), 1.0 / 24);
    }
    {
        ScopedTimeZone zone(kFiveThirtyWest);
        EXPECT_DOUBLE_EQ(LocalUtcOffset(), -5.5 / 24);
        EXPECT_EQ(Format(MailDateToLocal("13 Jan 2004 10:11:12 +0000")), "2004-01-13 04:41:12");
    }
}

struct ZoneCase {
    const char* name;
    const char* text;
    double expectedHours;
};

class ZoneOffsetFromTextTest : public testing::TestWithParam<ZoneCase> {};

TEST_P(ZoneOffsetFromTextTest, Reads) {
    // The result is a fraction of a day; times 24 it can be compared with the hours in the table.
    EXPECT_DOUBLE_EQ(ZoneOffsetFromText(GetParam().text) * 24, GetParam().expectedHours);
}

// Only a sign with four digits counts, with hours below 24 and minutes below 60. Minutes are
// sixtieths, so "-0330" is -3.5 hours. Anything else gives 0 as a whole and is not cut to fit, so
// an unreadable zone looks the same as UTC.
const ZoneCase kZoneCases[] = {
    {"East", "+0100", 1.0},
    {"WestWithMinutes", "-0330", -3.5},
    {"Trimmed", "  +0200 (x)", 2.0},
    {"HourOutOfRange", "+2400", 0.0},
    {"MinuteOutOfRange", "+0160", 0.0},
    {"Colon", "+01:00", 0.0},
    {"TooShort", "+01", 0.0},
    {"SignAndOneDigit", "+1", 0.0},
    {"SignOnly", "-", 0.0},
    {"NonDigit", "+01a0", 0.0},
    {"ZoneName", "GMT", 0.0},
    {"Empty", "", 0.0},
};

INSTANTIATE_TEST_SUITE_P(Cases, ZoneOffsetFromTextTest, testing::ValuesIn(kZoneCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Days count from Sunday as 1 and months from January as 1, which leaves 0 free to mean that the
// word is no such name.
TEST(NameNumbers, WholeThreeLetterWordsInAnyCase) {
    EXPECT_EQ(DayNameNumber("sun"), 1);
    EXPECT_EQ(DayNameNumber("SAT"), 7);
    EXPECT_EQ(DayNameNumber("Sunday"), 0);
    EXPECT_EQ(DayNameNumber("SU"), 0);
    EXPECT_EQ(MonthNameNumber("jan"), 1);
    EXPECT_EQ(MonthNameNumber("Dec"), 12);
    EXPECT_EQ(MonthNameNumber("January"), 0);
    EXPECT_EQ(MonthNameNumber(""), 0);
}

}  // namespace
}  // namespace glp
