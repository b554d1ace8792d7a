// Message dates as the windows show them, in the user's locale (the default
// QLocale).
#pragma once

#include <QLocale>
#include <QString>

#include "base/DateTime.h"

namespace glp {

// The date alone in the locale's short date format (the headline list).
// Raises EConvertError "'<value>' ist kein gültiges Datum" for a value
// outside the years 1 to 9999.
QString ShortDateText(TDateTime value, const QLocale& locale = QLocale());

// "dd.mmm.yyyy hh:mm:ss" (the viewer): two-digit day, the locale's
// abbreviated month name, four-digit year, then hours 00-23, minutes and
// seconds joined by the locale's time separator. Raises as ShortDateText.
QString LongDateText(TDateTime value, const QLocale& locale = QLocale());

// The character the locale puts between hours and minutes (":" when its
// time format shows none).
QString TimeSeparator(const QLocale& locale);

}  // namespace glp
