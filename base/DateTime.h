// The date-time type: days since 30 December 1899, the fraction being the
// time of day. Message dates hold local time.
//
// For values before day 0 the whole days count backwards and the time of day
// is the size of the fraction (-1.25 is 29 December 1899, 06:00).
#pragma once

#include <cstdint>
#include <ctime>

#include "base/SysUtils.h"

namespace glp {

using TDateTime = double;

constexpr int64_t HoursPerDay = 24;
constexpr int64_t MinsPerHour = 60;
constexpr int64_t SecsPerMin = 60;
constexpr int64_t MSecsPerSec = 1000;
constexpr int64_t SecsPerDay = HoursPerDay * MinsPerHour * SecsPerMin;
constexpr int64_t MSecsPerDay = SecsPerDay * MSecsPerSec;
// Day number of 1 January 1970, the start of the C library's time.
constexpr int64_t UnixDateDelta = 25569;

// Refused date or time parts: month outside 1..12, day outside the month,
// year outside 1..9999, hour >= 24, minute >= 60, second >= 60,
// millisecond >= 1000, or any negative part.
class EDateTimeError : public EConvertError {
public:
    using EConvertError::EConvertError;
};

bool IsLeapYear(int year) noexcept;
// Days of the month (28..31); 0 for a month outside 1..12.
int DaysInMonth(int year, int month) noexcept;

// The day count of a calendar date. Returns false (leaving result alone)
// for a refused date.
bool TryEncodeDate(int year, int month, int day, TDateTime& result) noexcept;
// The fraction of a day for a time of day. Returns false (leaving result
// alone) for a refused time.
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& result) noexcept;
// As the Try forms; raise EDateTimeError for refused values.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int msec);

// The calendar date and the time of day of a date-time, rounded to the
// millisecond.
struct TDateParts {
    int Year;
    int Month;
    int Day;
};
struct TTimeParts {
    int Hour;
    int Min;
    int Sec;
    int MSec;
};
TDateParts DecodeDate(TDateTime value) noexcept;
TTimeParts DecodeTime(TDateTime value) noexcept;

// Conversions from and to the C library's seconds since 1970 (UTC in, UTC
// out; no zone is applied). DateTimeToUnix rounds to the second.
TDateTime UnixToDateTime(std::time_t seconds) noexcept;
std::time_t DateTimeToUnix(TDateTime value) noexcept;

}  // namespace glp
