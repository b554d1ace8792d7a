// The helpers under the windows: bytes to display text, the error box text
// and the guard, the pictures.
#include <QColor>
#include <QImage>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/DesignedSizes.h"
#include "app/DisplayText.h"
#include "app/ErrorGuard.h"
#include "app/JpegImage.h"
#include "app/Pictures.h"
#include "base/SysUtils.h"

namespace glp {
namespace {

using namespace std::string_literals;

// Calls the display helpers directly, partly through tables of input and expected output. A
// TextCase pairs raw bytes with the UTF-16 text they must show as, and its name labels the row
// that fails. The Guard fixture puts its own error display in place, so an exception stopped by
// Guarded ends up as a title and text in shown. The picture tests read single pixels back, and the
// last test fits a real widget to the free area of its screen.
struct TextCase {
    const char* name;
    std::string bytes;
    std::u16string shown;
};

TEST(DisplayText, ValidUtf8IsUtf8AndEveryOtherByteIsWindows1252) {
    // Fallback works byte by byte: FC cannot start a UTF-8 sequence and becomes ü through
    // Windows-1252, while the C3 BC after it is valid and gives the second ü. Overlong, surrogate
    // and cut sequences count as invalid, so each of their bytes shows alone. The literals break
    // before "e" because a hex escape would swallow it, and the explicit length 3 keeps the bytes
    // from the NUL on.
    const TextCase cases[] = {
        {"ascii", "Hello", u"Hello"},
        {"utf-8",
         "Gr\xC3\xBC\xC3\x9F"
         "e",
         u"Grüße"},
        {"latin-1",
         "Gr\xFC\xDF"
         "e",
         u"Grüße"},
        {"cp1252 euro and quotes", "\x80 \x93x\x94", u"€ “x”"},
        {"undefined cp1252 byte", "\x81", u"\u0081"},
        {"mixed degrades per byte", "\xFC\xC3\xBC", u"üü"},
        {"overlong form", "\xC0\xAF", u"À¯"},
        {"surrogate", "\xED\xA0\x80", u"í\u00A0€"},
        {"cut sequence", "\xE2\x82", u"â‚"},
        {"four bytes", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"nul shown as the replacement character", std::string("a\0b", 3), u"a\uFFFDb"s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DisplayText(c.bytes), QString::fromStdU16String(c.shown));
    }
}

TEST(DisplayText, TypedTextGoesDownAsUtf8) {
    EXPECT_EQ(UserText(QStringLiteral("Grüße")),
              "Gr\xC3\xBC\xC3\x9F"
              "e");
}

TEST(ErrorBox, FullStopOnlyAfterACharacterSortingAfterTheDot) {
    // The last character is compared with the dot, 2E. "!" (21), the space (20) and the line feed
    // (0A) sort below it and get no full stop; "5" (35) and letters sort above and do. A dot is
    // not above itself, so none is doubled.
    const std::pair<const char*, const char*> cases[] = {
        {"Fehler", "Fehler."},
        {"Fehler.", "Fehler."},
        {"Fehler!", "Fehler!"},
        {"Zeile 5", "Zeile 5."},
        {"text ", "text "},
        {"reply\r\n", "reply\r\n"},
        {"", ""},
        {"Gr\xC3\xBC\xC3\x9F", "Gr\xC3\xBC\xC3\x9F."},
    };
    for (const auto& [message, shown] : cases) EXPECT_EQ(ErrorBoxText(message), shown) << message;
}

class Guard : public ::testing::Test {
protected:
    Guard() {
        SetErrorDisplay([this](const QString& title, const QString& text) {
            shown.push_back({title, text});
        });
    }
    ~Guard() override { SetErrorDisplay(nullptr); }
    std::vector<std::pair<QString, QString>> shown;
};

TEST_F(Guard, ShowsTheMessageTitledGLPAndGoesOn) {
    // The empty call adds nothing to shown, so the one entry expected below belongs to the failed
    // conversion.
    Guarded([] { StrToInt("abc"); });
    Guarded([] {});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, QStringLiteral("GLP"));
    EXPECT_EQ(shown[0].second, QStringLiteral("'abc' ist kein gültiger Integerwert."));
}

TEST_F(Guard, AlsoStopsStandardExceptionsAtTheEventLoop) {
    Guarded([] { throw std::runtime_error("broken"); });
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].second, QStringLiteral("broken."));
}

TEST(Pictures, LogoIsDecodedFromTheShippedJpeg) {
    const QImage logo = LoadLogo();
    ASSERT_FALSE(logo.isNull());
    EXPECT_EQ(logo.size(), QSize(492, 104));
}

TEST(Pictures, DataThatIsNoJpegGivesANullImage) {
    EXPECT_TRUE(DecodeJpeg("").isNull());
    EXPECT_TRUE(DecodeJpeg("GIF89a not a jpeg at all").isNull());
    // Starts as a JPEG does but breaks off after four bytes, so a matching signature is not enough
    // to get an image.
    EXPECT_TRUE(DecodeJpeg(std::string("\xFF\xD8\xFF\xE0", 4)).isNull());
}

TEST(Pictures, NineSmallImagesAndTheErrorIsARedDiscWithAWhiteCross) {
    const auto images = MakeSmallImages();
    for (const auto& image : images) EXPECT_EQ(image.size(), QSize(16, 16));
    const QImage error = images[siError].toImage();
    EXPECT_EQ(QColor(error.pixel(8, 8)), QColor(Qt::white));
    // Near the top edge the disc shows between the arms of the cross. Bounds instead of an exact
    // colour leave room for smoothed edges.
    const QColor rim(error.pixel(8, 2));
    EXPECT_GT(rim.red(), 150);
    EXPECT_LT(rim.green(), 80);
    EXPECT_EQ(QColor::fromRgba(images[siHeaderRead].toImage().pixel(0, 0)).alpha(), 0);
}

// A designed size taller than the screen's free area (a 1024x600 netbook)
// shrinks into it, never below the window's minimum; a smaller one stays.
TEST(FitIntoScreen, ATallWindowShrinksIntoTheScreenButNotBelowItsMinimum) {
    QWidget window;
    const QRect room = window.screen()->availableGeometry();
    window.setMinimumSize(100, 100);
    // Half the free width fits and must stay; twice the free height must shrink to that height
    // less kFrameAllowance. The move beyond the bottom right corner makes the call bring the
    // window back inside as well.
    window.resize(room.width() / 2, room.height() * 2);
    window.move(room.right() + 500, room.bottom() + 500);
    FitIntoScreen(window);
    EXPECT_EQ(window.size(), QSize(room.width() / 2, room.height() - kFrameAllowance));
    EXPECT_TRUE(room.contains(QRect(window.pos(), window.size())));

    window.resize(200, 150);
    FitIntoScreen(window);
    EXPECT_EQ(window.size(), QSize(200, 150));
    // A minimum of twice the free height cannot fit, and here the minimum wins over the screen.
    window.setMinimumSize(100, room.height() * 2);
    FitIntoScreen(window);
    EXPECT_EQ(window.height(), room.height() * 2);
}

}  // namespace
}  // namespace glp
