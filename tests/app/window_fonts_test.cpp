// Both windows with a larger font, as a larger font DPI or a user's font
// setting gives them: at the smallest size each window can be made, no
// caption, edit, button, header or grid title is cut off, and no two
// controls overlap. (At the designed font the designed sizes hold; the
// layout tests of each window check those.)
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTableWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/UHaupt.h"
#include "app/UViewMail.h"

namespace glp {
namespace {

// The controls that show text of their own and must not be squeezed; the
// insides of lists and memos scroll and are checked apart.
std::vector<QWidget*> TextControls(QWidget& window) {
    std::vector<QWidget*> controls;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (!widget->isVisible()) continue;
        if (!qobject_cast<QLabel*>(widget) && !qobject_cast<QAbstractButton*>(widget) &&
            !qobject_cast<QLineEdit*>(widget) && !qobject_cast<QAbstractSpinBox*>(widget) &&
            !qobject_cast<QComboBox*>(widget)) {
            continue;
        }
        // A spin box's editor sits inside its frame; the spin box is checked.
        if (qobject_cast<QAbstractSpinBox*>(widget->parentWidget())) continue;
        bool insideScrollArea = false;
        for (QWidget* up = widget->parentWidget(); up && up != &window; up = up->parentWidget()) {
            insideScrollArea = insideScrollArea || qobject_cast<QAbstractScrollArea*>(up);
        }
        if (!insideScrollArea) controls.push_back(widget);
    }
    return controls;
}

std::string Describe(const QWidget& widget) {
    const QString text = qobject_cast<const QLabel*>(&widget)
                             ? qobject_cast<const QLabel*>(&widget)->text()
                         : qobject_cast<const QAbstractButton*>(&widget)
                             ? qobject_cast<const QAbstractButton*>(&widget)->text()
                             : widget.objectName();
    return std::string(widget.metaObject()->className()) + " \"" + text.toStdString() + "\"";
}

void ExpectNothingCutOffOrOverlapping(QWidget& window) {
    const std::vector<QWidget*> controls = TextControls(window);
    ASSERT_FALSE(controls.empty());
    for (QWidget* control : controls) {
        const QSize needed =
            qobject_cast<QLineEdit*>(control) ? control->minimumSizeHint() : control->sizeHint();
        EXPECT_GE(control->width(), needed.width()) << Describe(*control) << " is cut off";
        EXPECT_GE(control->height(), needed.height()) << Describe(*control) << " is cut off";
        // Cut off by the control that holds it.
        const QRect inWindow(control->mapTo(&window, QPoint(0, 0)), control->size());
        EXPECT_TRUE(control->parentWidget()->rect().contains(control->geometry()))
            << Describe(*control) << " lies partly outside its group";
        EXPECT_TRUE(window.rect().contains(inWindow)) << Describe(*control) << " lies outside";
    }
    for (size_t i = 0; i < controls.size(); ++i) {
        for (size_t j = i + 1; j < controls.size(); ++j) {
            if (controls[i]->parentWidget() != controls[j]->parentWidget()) continue;
            EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
                << Describe(*controls[i]) << " overlaps " << Describe(*controls[j]);
        }
    }
}

void ExpectCaptionsFit(QTreeWidget& list) {
    QHeaderView* header = list.header();
    for (int column = 0; column < header->count(); ++column) {
        const int needed =
            header->fontMetrics().horizontalAdvance(list.headerItem()->text(column)) +
            2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        EXPECT_GE(header->sectionSize(column), needed)
            << list.objectName().toStdString() << " column " << column << " is cut off";
    }
}

class WindowFonts : public ::testing::TestWithParam<int> {
protected:
    WindowFonts() {
        haupt.MsgViewer = &viewer;
        QFont larger(QStringLiteral("MS Sans Serif"), GetParam());
        larger.setStyleHint(QFont::SansSerif);
        haupt.setFont(larger);
        viewer.setFont(larger);
    }
    // Shows the window at the smallest size it allows.
    static void ShowSmallest(QWidget& window) {
        window.show();
        window.resize(window.minimumSize());
        QApplication::processEvents();
    }

    THaupt haupt;
    TMsgViewer viewer{haupt};
};

TEST_P(WindowFonts, MainWindowCutsNothingOff) {
    // The transfer label's longest text: both counts at their largest.
    haupt.LblWork->setText(QStringLiteral("2147483647 / 2147483647"));
    ShowSmallest(haupt);
    EXPECT_GE(haupt.minimumWidth(), 750);
    EXPECT_GE(haupt.minimumHeight(), 504);
    ExpectNothingCutOffOrOverlapping(haupt);
    ExpectCaptionsFit(*haupt.LvList);
}

TEST_P(WindowFonts, ViewerCutsNothingOff) {
    ShowSmallest(viewer);
    EXPECT_GE(viewer.minimumWidth(), 500);
    EXPECT_GE(viewer.minimumHeight(), 400);
    ExpectNothingCutOffOrOverlapping(viewer);
    ExpectCaptionsFit(*viewer.lvAttachments);

    // Every grid title whole, every row whole inside the grid.
    QTableWidget& grid = *viewer.Grid;
    const int textMargins = 2 * (grid.style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
    for (int row = 0; row < grid.rowCount(); ++row) {
        const QString title = grid.item(row, 0)->text();
        EXPECT_GE(grid.columnWidth(0), grid.fontMetrics().horizontalAdvance(title) + textMargins)
            << title.toStdString() << " is cut off";
        EXPECT_GE(grid.rowHeight(row), grid.fontMetrics().height()) << "row " << row;
    }
    EXPECT_LE(grid.rowViewportPosition(grid.rowCount() - 1) + grid.rowHeight(grid.rowCount() - 1),
              grid.viewport()->height());
    // The status memo shows one whole line.
    EXPECT_GE(viewer.Memo1->viewport()->height(), viewer.Memo1->fontMetrics().lineSpacing());
}

// Point sizes: the designed 8, and one and a half and twice that.
INSTANTIATE_TEST_SUITE_P(PointSizes, WindowFonts, ::testing::Values(8, 12, 16),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "pt";
                         });

}  // namespace
}  // namespace glp
