/*
 * Converts between calendar parts, day-count values and C library seconds. Encoding checks the
 * parts, then computes a day number or a fraction of a day. Decoding first rounds the value to
 * whole milliseconds in TotalMSecs, which DecodeDate and DecodeTime share, so a time that rounds
 * up to midnight also moves the date on.
 */
#include "base/DateTime.h"

#include <cmath>

namespace glp {

namespace {

constexpr int kMinYear = 1;
constexpr int kMaxYear = 9999;
// Day numbers of 1 January 0001 and 31 December 9999; values outside decode
// as day 0, which keeps the arithmetic below far from overflow.
constexpr int64_t kFirstDay = -693593;
constexpr int64_t kLastDay = 2958465;

// Days since 1 January 1970 of a proleptic Gregorian date (H. Hinnant's
// civil-days algorithm).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // January and February count as the end of the previous year, which puts the leap day last.
    // For 1 March 2000 era is 5 and doe is 0, giving 5 * 146097 - 719468 = 11017.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

TDateParts CivilFromDays(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Takes out the leap days so that dividing by 365 yields the year. On the last day of an era,
    // doe 146096, the sum is 146096 - 100 + 4 - 1 = 145999, hence year 399; without the last term
    // it would be 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    // Months count from March here, so mp 10 and 11 are January and February of the next calendar
    // year.
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const int64_t y = yoe + era * 400 + (m <= 2);
    return {static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)};
}

// Milliseconds since day 0 of a value, 0 for values outside years 1..9999.
int64_t TotalMSecs(TDateTime value) {
    // The extra day at both ends leaves room for the time of day: 31 December 9999, 18:00 is
    // 2958465.75.
    if (!std::isfinite(value) || value < static_cast<double>(kFirstDay) - 1 ||
        value > static_cast<double>(kLastDay) + 1)
        return 0;
    return std::llround(value * static_cast<double>(MSecsPerDay));
}

}  // namespace

bool IsLeapYear(int year) noexcept {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month) noexcept {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return (month == 2 && IsLeapYear(year)) ? 29 : kDays[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) noexcept {
    if (year < kMinYear || year > kMaxYear || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month))
        return false;
    result = static_cast<TDateTime>(DaysFromCivil(year, month, day) + UnixDateDelta);
    return true;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& result) noexcept {
    if (hour < 0 || hour >= HoursPerDay || min < 0 || min >= MinsPerHour || sec < 0 ||
        sec >= SecsPerMin || msec < 0 || msec >= MSecsPerSec)
        return false;
    const int64_t ms = ((hour * MinsPerHour + min) * SecsPerMin + sec) * MSecsPerSec + msec;
    result = static_cast<TDateTime>(ms) / static_cast<TDateTime>(MSecsPerDay);
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime result;
    if (!TryEncodeDate(year, month, day, result))
        throw EDateTimeError("Ungültiges Argument für Datumskodierung");
    return result;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
    TDateTime result;
    if (!TryEncodeTime(hour, min, sec, msec, result))
        throw EDateTimeError("Ungültiges Argument für Zeitkodierung");
    return result;
}

TDateParts DecodeDate(TDateTime value) noexcept {
    // Division truncates toward zero, as values before day 0 need: -2.75 gives day -2, 28 December
    // 1899, where rounding down would give -3.
    return CivilFromDays(TotalMSecs(value) / MSecsPerDay - UnixDateDelta);
}

TTimeParts DecodeTime(TDateTime value) noexcept {
    int64_t ms = TotalMSecs(value) % MSecsPerDay;
    // The remainder takes the sign of the value; for -2.75 it is -64800000, which becomes 18:00.
    if (ms < 0) ms = -ms;
    return {static_cast<int>(ms / (MSecsPerSec * SecsPerMin * MinsPerHour)),
            static_cast<int>(ms / (MSecsPerSec * SecsPerMin) % MinsPerHour),
            static_cast<int>(ms / MSecsPerSec % SecsPerMin), static_cast<int>(ms % MSecsPerSec)};
}

TDateTime UnixToDateTime(std::time_t seconds) noexcept {
    return static_cast<TDateTime>(seconds) / static_cast<TDateTime>(SecsPerDay) +
           static_cast<TDateTime>(UnixDateDelta);
}

std::time_t DateTimeToUnix(TDateTime value) noexcept {
    const int64_t ms = TotalMSecs(value) - UnixDateDelta * MSecsPerDay;
    // Round half away from zero to whole seconds.
    const int64_t half = ms >= 0 ? MSecsPerSec / 2 : -(MSecsPerSec / 2);
    return static_cast<std::time_t>((ms + half) / MSecsPerSec);
}

}  // namespace glp
