#include "message/IdMailDate.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "base/IdGlobal.h"
#include "base/SysUtils.h"

namespace glp {

namespace {

constexpr std::array<std::string_view, 7> kDayNames = {"SUN", "MON", "TUE", "WED",
                                                       "THU", "FRI", "SAT"};
constexpr std::array<std::string_view, 12> kMonthNames = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// A year read as 1900 (or not read) means the token was the time and the
// year follows it.
constexpr int kYearNotRead = 1900;
constexpr int kDayNotRead = 1;
constexpr int kZoneTextLength = 5;  // "+hhmm"

template <size_t N>
int NameNumber(const std::array<std::string_view, N>& names, std::string_view word) {
    const std::string upper = UpperCase(word);
    for (size_t i = 0; i < N; ++i)
        if (upper == names[i]) return static_cast<int>(i) + 1;
    return 0;
}

// "-" separates the fields when it comes after the first character and
// before the first blank ("13-Jan-2004 10:11"); else a blank does.
std::string_view FieldDelimiter(const std::string& s) {
    const size_t dash = TextPos("-", s);
    const size_t blank = TextPos(" ", s);
    return (dash >= 2 && dash < blank) ? "-" : " ";
}

int ReadDay(std::string& s, std::string_view delimiter) {
    const int day = StrToIntDef(TakeUntil(s, delimiter), kDayNotRead);
    s = TrimLeft(s);
    return day;
}

int ReadMonth(std::string& s, std::string_view delimiter) {
    const int month = MonthNameNumber(TakeUntil(s, delimiter));
    s = TrimLeft(s);
    return month;
}

// Reads year (either before or after the time) and leaves the time, if any,
// at the start of s.
int ReadYear(std::string& s) {
    std::string token = TakeUntil(s, " ");
    int year = static_cast<uint16_t>(StrToIntDef(token, kYearNotRead));
    if (year == kYearNotRead) {
        year = static_cast<uint16_t>(StrToIntDef(s, kYearNotRead));
        s = std::move(token);
    }
    if (year < 80)
        year += 2000;
    else if (year < 100)
        year += 1900;
    return year;
}

// Adds the time "h:m:s" at the start of s, when s holds one.
TDateTime ReadTime(std::string& s) {
    if (TextPos(":", s) == 0) return 0;
    std::string time = TakeUntil(s, " ");
    const int hours = StrToIntDef(TakeUntil(time, ":"), 0);
    const int minutes = StrToIntDef(TakeUntil(time, ":"), 0);
    const int seconds = StrToIntDef(time, 0);
    return EncodeTime(hours, minutes, seconds, 0);
}

TDateTime MailDateRawFields(std::string& s) {
    if (DayNameNumber(s.substr(0, 3)) != 0) {
        TakeUntil(s, " ");
        s = TrimLeft(s);
    }
    const std::string_view delimiter = FieldDelimiter(s);
    int day, month;
    if (MonthNameNumber(TakeUntil(s, delimiter, false)) != 0) {
        month = ReadMonth(s, delimiter);
        day = ReadDay(s, delimiter);
    } else {
        day = ReadDay(s, delimiter);
        month = ReadMonth(s, delimiter);
    }
    const int year = ReadYear(s);
    TDateTime result = EncodeDate(year, month, day);
    result += ReadTime(s);
    s = TrimLeft(s);
    return result;
}

}  // namespace

int DayNameNumber(std::string_view word) {
    return NameNumber(kDayNames, word);
}

int MonthNameNumber(std::string_view word) {
    return NameNumber(kMonthNames, word);
}

TDateTime MailDateRaw(std::string& s) {
    s = Trim(s);
    if (s.empty()) return 0;
    try {
        return MailDateRawFields(s);
    } catch (const Exception&) {
        // A date the program cannot read is shown as day 0, not as an error.
        return 0;
    }
}

TDateTime ZoneOffsetFromText(std::string_view s) {
    const std::string t = Trim(s).substr(0, kZoneTextLength);
    if (t.empty() || (t[0] != '+' && t[0] != '-')) return 0;
    // A short t gives short or empty digit fields, which do not convert.
    const std::string_view view(t);
    const auto field = [view](size_t from) {
        return from < view.size() ? view.substr(from, 2) : "";
    };
    int32_t hours = 0, minutes = 0;
    TDateTime offset = 0;
    if (!TryStrToInt(field(1), hours) || !TryStrToInt(field(3), minutes) ||
        !TryEncodeTime(hours, minutes, 0, 0, offset))
        return 0;
    return t[0] == '-' ? -offset : offset;
}

namespace {
// HeldTimeZone objects alive now.
thread_local int heldTimeZones = 0;
}  // namespace

HeldTimeZone::HeldTimeZone() {
    if (heldTimeZones++ == 0) tzset();
}

HeldTimeZone::~HeldTimeZone() {
    --heldTimeZones;
}

TDateTime LocalUtcOffsetAt(TDateTime utc) {
    // Re-read TZ: localtime_r need not do it, and a changed TZ must count
    // (unless a command holds the zone it read at its start).
    if (heldTimeZones == 0) tzset();
    const std::time_t moment = DateTimeToUnix(utc);
    std::tm local{};
    if (localtime_r(&moment, &local) == nullptr) throw EIdFailedToRetreiveTimeZoneInfo();
    const long minutes = local.tm_gmtoff / SecsPerMin;
    const long absMinutes = std::labs(minutes);
    TDateTime offset = 0;
    if (!TryEncodeTime(static_cast<int>(absMinutes / MinsPerHour),
                       static_cast<int>(absMinutes % MinsPerHour), 0, 0, offset))
        throw EIdFailedToRetreiveTimeZoneInfo();
    return minutes < 0 ? -offset : offset;
}

TDateTime LocalUtcOffset() {
    return LocalUtcOffsetAt(UnixToDateTime(std::time(nullptr)));
}

TDateTime MailDateToLocal(std::string_view text) {
    std::string rest(text);
    const TDateTime written = MailDateRaw(rest);
    const TDateTime zone = rest.size() >= kZoneTextLength ? ZoneOffsetFromText(rest) : 0;
    const TDateTime utc = written - zone;
    // The local offset of the message's own moment, so a summer date read in
    // winter keeps its summer time; an unreadable date has no moment.
    return utc + (written == 0 ? LocalUtcOffset() : LocalUtcOffsetAt(utc));
}

}  // namespace glp
