// The rules under the headline list and the viewer that need no window: the
// column order, the offered save name, the date texts.
#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/AttachmentSaveName.h"
#include "app/DateText.h"
#include "app/HeadlineOrder.h"
#include "base/DateTime.h"
#include "base/SysUtils.h"

namespace glp {
namespace {

int Sign(int v) {
    return (v > 0) - (v < 0);
}

TEST(HeadlineOrder, OrdinalAfterUpperCasingAsciiLettersOnly) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        {"A", "a", 0},  // ASCII letters fold
        {"a", "b", -1},
        {"B", "a", 1},
        {"10", "9", -1},    // numbers compare as text
        {"10", "100", -1},  // a prefix sorts first
        {"", "0", -1},      // a missing entry sorts as empty
        {"", "", 0},
        {"\xC3\xA4", "\xC3\x84", 1},  // no folding beyond ASCII: ä after Ä
        {"z", "\xC3\x84", -1},        // bytes are unsigned: 0x7A before 0xC3
        {"_", "a", 1},                // 0x5F after 'A' (0x41), as 'a' is upper-cased
        {"3/1/06", "12/1/05", 1},     // dates by the text of their format
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " | " + c.b);
        EXPECT_EQ(Sign(CompareHeadlineEntries(c.a, c.b)), c.sign);
        EXPECT_EQ(Sign(CompareHeadlineEntries(c.b, c.a)), -c.sign);
    }
}

TEST(AttachmentSaveName, KeepsOnlyAPlainNameInsideTheChosenFolder) {
    struct Case {
        std::string sent;
        std::string offered;
    };
    const Case cases[] = {
        {"report.pdf", "report.pdf"},
        {"../../.bashrc", ".bashrc"},
        {"/etc/passwd", "passwd"},
        {"C:\\Windows\\evil.exe", "evil.exe"},
        {"dir/", ""},
        {"..", ""},
        {"a/.\x01.", ""},  // becomes ".." once the control byte goes
        {"bad\r\nname\x7f.txt", "badname.txt"},
        {"\xC3\xA9t\xC3\xA9.txt", "\xC3\xA9t\xC3\xA9.txt"},  // non-ASCII stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        EXPECT_EQ(AttachmentSaveName(c.sent), c.offered);
    }
}

TEST(DateText, ShortAndLongFormsFollowTheLocale) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const TDateTime value = EncodeDate(2006, 3, 1) + EncodeTime(14, 5, 9, 0);
    EXPECT_EQ(LongDateText(value, english), QStringLiteral("01.Mar.2006 14:05:09"));
    EXPECT_EQ(ShortDateText(value, english), QStringLiteral("3/1/06"));
    EXPECT_EQ(LongDateText(EncodeDate(985, 12, 9), english),
              QStringLiteral("09.Dec.0985 00:00:00"));
    EXPECT_EQ(TimeSeparator(english), QStringLiteral(":"));
    EXPECT_EQ(TimeSeparator(QLocale(QLocale::Finnish, QLocale::Finland)), QStringLiteral("."));
}

TEST(DateText, ValuesOutsideTheCalendarRaise) {
    for (const TDateTime value : {1e12, -1e12, std::nan("")}) {
        EXPECT_THROW(ShortDateText(value), EConvertError);
        EXPECT_THROW(LongDateText(value), EConvertError);
    }
}

}  // namespace
}  // namespace glp
