// The report-style lists of both windows (the headline list and the
// attachment list): whole-row lines, captions that cannot be edited, small
// images, and each column held within its own width limits.
#pragma once

#include <QAbstractItemView>

#include <span>

class QTreeWidget;

namespace glp {

struct TReportColumn {
    const char* caption;
    int minimumWidth;
    int maximumWidth;  // 0: none
    int width;
};

// A new list with these columns, in this order, at their widths. The user
// can resize a column only within its limits and cannot move it.
QTreeWidget* NewReportList(const char* objectName, const char* accessibleName,
                           std::span<const TReportColumn> columns,
                           QAbstractItemView::SelectionMode selectionMode);

// Widens each column whose caption needs more than its designed width at the
// list's font (up to the column's maximum), so a larger font cuts no caption
// off; other columns get their designed width.
void FitColumnsToCaptions(QTreeWidget& list, std::span<const TReportColumn> columns);

// Gives the sharing columns the width the list has beyond its columns, in
// proportion to their widths, so no empty band is left right of the last
// column; when the list narrows they give width back, down to what
// FitColumnsToCaptions gives them (past that the list scrolls sideways).
void ShareSpareWidth(QTreeWidget& list, std::span<const TReportColumn> columns,
                     std::span<const int> sharing);
// The same now and whenever the list is resized.
void KeepSpareWidthShared(QTreeWidget& list, std::span<const TReportColumn> columns,
                          std::span<const int> sharing);

}  // namespace glp
