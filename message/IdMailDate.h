// Reading the Date header of a message into local time.
#pragma once

#include <string>
#include <string_view>

#include "base/DateTime.h"
#include "base/IdException.h"

namespace glp {

// The operating system could not report the local time zone.
class EIdFailedToRetreiveTimeZoneInfo : public EIdException {
public:
    EIdFailedToRetreiveTimeZoneInfo()
        : EIdException("Das Einlesen der Informationen über die Zeitzone ist fehlgeschlagen.") {}
};

// 1..7 for "SUN".."SAT", 1..12 for "JAN".."DEC" (the whole word, any letter
// case); 0 for anything else.
int DayNameNumber(std::string_view word);
int MonthNameNumber(std::string_view word);

// The date and time written at the start of s (RFC 822 style and the usual
// variants: optional day name, day and month in either order separated by
// blanks or "-", two- or four-digit year before or after the time), without
// any zone correction. On return s holds the text not consumed, normally
// the zone. A date or time it cannot read gives 0 (s then holds what was
// left at that point); never raises.
TDateTime MailDateRaw(std::string& s);

// The zone offset given as "+hhmm" or "-hhmm" at the start of s (after
// trimming), as a signed fraction of a day; 0 for anything else, zone
// names included.
TDateTime ZoneOffsetFromText(std::string_view s);

// Local time minus UTC now, as a fraction of a day (positive east of
// Greenwich), daylight saving included when in effect now.
// Raises EIdFailedToRetreiveTimeZoneInfo when the C library cannot tell.
TDateTime LocalUtcOffset();
// The same for the moment utc (a UTC date-time).
TDateTime LocalUtcOffsetAt(TDateTime utc);

// Looks the local time zone up once (tzset: the TZ variable, else
// /etc/localtime) and, while any HeldTimeZone exists, has the offsets above
// use that reading instead of looking the zone up again for every date. For
// one command that reads many dates: a zone changed meanwhile counts from
// the next command on. For the thread that converts the dates only.
class HeldTimeZone {
public:
    HeldTimeZone();
    ~HeldTimeZone();
    HeldTimeZone(const HeldTimeZone&) = delete;
    HeldTimeZone& operator=(const HeldTimeZone&) = delete;
};

// A Date header value in local time: the written date and time, corrected
// by the written zone offset to UTC and then by the local offset in effect
// at that moment. An unreadable date counts as 0 and is corrected by the
// written zone and the local offset of now (so "" gives day 0 plus the
// current local offset).
// Raises EIdFailedToRetreiveTimeZoneInfo (never for a bad date text).
TDateTime MailDateToLocal(std::string_view text);

}  // namespace glp
