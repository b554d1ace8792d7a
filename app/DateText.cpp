/*
 * Formats a date number for the windows. Both date functions check the range first and then
 * decode, so an unshowable value raises before any text is built; the long form also asks the
 * locale for its time separator.
 */
#include "app/DateText.h"

#include <QDate>
#include <QRegularExpression>

#include <cmath>
#include <string>

#include "base/SysUtils.h"

namespace glp {
namespace {

// Day numbers of 1 January 0001 and of the day after 31 December 9999.
constexpr double kFirstDay = -693593.0;
constexpr double kEndDay = 2958466.0;

// The end is exclusive so that times on the last day pass: 2958465.75 is accepted, 2958466.0 is
// not. NaN and infinities are refused too.
void CheckShowable(TDateTime value) {
    if (std::isfinite(value) && value >= kFirstDay && value < kEndDay) return;
    throw EConvertError(FormatS("'%s' ist kein gültiges Datum", std::to_string(value)));
}

QString TwoDigits(int v) {
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

}  // namespace

QString ShortDateText(TDateTime value, const QLocale& locale) {
    CheckShowable(value);
    const TDateParts d = DecodeDate(value);
    return locale.toString(QDate(d.Year, d.Month, d.Day), QLocale::ShortFormat);
}

QString LongDateText(TDateTime value, const QLocale& locale) {
    CheckShowable(value);
    const TDateParts d = DecodeDate(value);
    const TTimeParts t = DecodeTime(value);
    const QString separator = TimeSeparator(locale);
    return TwoDigits(d.Day) + QLatin1Char('.') + locale.monthName(d.Month, QLocale::ShortFormat) +
           QLatin1Char('.') + QStringLiteral("%1").arg(d.Year, 4, 10, QLatin1Char('0')) +
           QLatin1Char(' ') + TwoDigits(t.Hour) + separator + TwoDigits(t.Min) + separator +
           TwoDigits(t.Sec);
}

// Takes the character right after the first run of h or H in the short time format: "HH:mm" gives
// ":" and "H.mm" gives ".". A letter, a quote that opens literal text, or the end of the format
// falls back to ":".
QString TimeSeparator(const QLocale& locale) {
    const QString format = locale.timeFormat(QLocale::ShortFormat);
    const qsizetype hour = format.indexOf(QRegularExpression(QStringLiteral("[hH]")));
    if (hour < 0) return QStringLiteral(":");
    qsizetype i = hour;
    while (i < format.size() && (format[i] == QLatin1Char('h') || format[i] == QLatin1Char('H'))) {
        ++i;
    }
    if (i < format.size() && !format[i].isLetter() && format[i] != QLatin1Char('\'')) {
        return QString(format[i]);
    }
    return QStringLiteral(":");
}

}  // namespace glp
