// Building and taking apart date-time values.
#include <gtest/gtest.h>

#include "base/DateTime.h"

namespace glp {
namespace {

TEST(EncodeDate, CountsDaysFromThirtiethDecember1899) {
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
    // Day 1 is 31 December 1899, so New Year 1900 is already 2.
    EXPECT_EQ(EncodeDate(1900, 1, 1), 2);
    EXPECT_EQ(EncodeDate(1970, 1, 1), UnixDateDelta);
    // 1 January 2004 is day 37987; 31 days of January and 28 of February give 37987 + 59 = 38046.
    EXPECT_EQ(EncodeDate(2004, 2, 29), 38046);
    EXPECT_EQ(EncodeDate(1, 1, 1), -693593);
    EXPECT_EQ(EncodeDate(9999, 12, 31), 2958465);
}

struct BadDate {
    int year, month, day;
};

TEST(EncodeDate, RefusesOutOfRangeParts) {
    // Each row breaks a single part. 1900 divides by 100 but not by 400, so it has no 29 February,
    // while 2000 below has one.
    const BadDate bad[] = {{0, 1, 1},     {10000, 1, 1}, {2004, 0, 1},  {2004, 13, 1}, {2004, 1, 0},
                           {2004, 1, 32}, {2003, 2, 29}, {1900, 2, 29}, {2004, 4, 31}};
    for (const BadDate& d : bad) {
        // A refused date must leave the result as it was; the 7 would show a write.
        TDateTime untouched = 7;
        EXPECT_FALSE(TryEncodeDate(d.year, d.month, d.day, untouched)) << d.year << "-" << d.month;
        EXPECT_EQ(untouched, 7);
        EXPECT_THROW(EncodeDate(d.year, d.month, d.day), EConvertError);
    }
    TDateTime leap;
    EXPECT_TRUE(TryEncodeDate(2000, 2, 29, leap));
}

TEST(EncodeTime, GivesFractionOfDayAndRefusesOutOfRange) {
    EXPECT_DOUBLE_EQ(EncodeTime(6, 0, 0, 0), 0.25);
    // The last millisecond of a day, one short of 86400000.
    EXPECT_DOUBLE_EQ(EncodeTime(23, 59, 59, 999), (86400000.0 - 1) / 86400000.0);
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
    EXPECT_THROW(EncodeTime(0, 60, 0, 0), EConvertError);
    EXPECT_THROW(EncodeTime(0, 0, 60, 0), EConvertError);
    EXPECT_THROW(EncodeTime(0, 0, 0, 1000), EConvertError);
    EXPECT_THROW(EncodeTime(-1, 0, 0, 0), EConvertError);
}

TEST(DecodeDateTime, RoundTripsAndRoundsToTheMillisecond) {
    const TDateTime v = EncodeDate(2004, 1, 13) + EncodeTime(10, 11, 12, 0);
    const TDateParts d = DecodeDate(v);
    const TTimeParts t = DecodeTime(v);
    EXPECT_EQ(d.Year, 2004);
    EXPECT_EQ(d.Month, 1);
    EXPECT_EQ(d.Day, 13);
    EXPECT_EQ(t.Hour, 10);
    EXPECT_EQ(t.Min, 11);
    EXPECT_EQ(t.Sec, 12);
    EXPECT_EQ(t.MSec, 0);
    // Just below midnight by a rounding error is still midnight of the next day.
    const TDateTime almost = EncodeDate(2004, 1, 14) - 1e-12;
    EXPECT_EQ(DecodeDate(almost).Day, 14);
    EXPECT_EQ(DecodeTime(almost).Hour, 0);
}

TEST(DecodeDateTime, BeforeDayZeroTheFractionIsTheTimeOfDay) {
    // Day and fraction are read apart: -1 is 29 December 1899 and 0.25 counts forward to 6:00.
    // Rounding down to -2 plus 0.75 would give 18:00 on the 28th.
    const TDateTime v = -1.25;
    EXPECT_EQ(DecodeDate(v).Day, 29);
    EXPECT_EQ(DecodeTime(v).Hour, 6);
}

TEST(UnixTime, ConvertsBothWays) {
    EXPECT_EQ(UnixToDateTime(0), UnixDateDelta);
    // 12430 days after 1970 make 1073952000 seconds, and 10:11:12 adds 36672.
    EXPECT_EQ(DateTimeToUnix(EncodeDate(2004, 1, 13) + EncodeTime(10, 11, 12, 0)), 1073988672);
    // A second is no exact binary fraction of a day, so the way back has to round.
    EXPECT_EQ(DateTimeToUnix(UnixToDateTime(-86401)), -86401);
}

}  // namespace
}  // namespace glp
