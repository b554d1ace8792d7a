/*
 * Builds flat lists with several columns from a table of column descriptions and keeps their
 * widths sensible. NewReportList makes the list, FitColumnsToCaptions widens columns to their
 * captions, and KeepSpareWidthShared has ShareSpareWidth run again whenever the viewport is
 * resized. They all set widths through the header, whose sectionResized handler holds each column
 * to its own limits. The descriptions must therefore be in the same order in every call for one
 * list.
 */
#include "app/ReportList.h"

#include <QEvent>
#include <QHeaderView>
#include <QTreeWidget>

#include <algorithm>
#include <vector>

#include "app/Pictures.h"

namespace glp {

// The list is returned without a parent, so the caller has to place it in a layout or own it.
QTreeWidget* NewReportList(const char* objectName, const char* accessibleName,
                           std::span<const TReportColumn> columns,
                           QAbstractItemView::SelectionMode selectionMode) {
    auto* list = new QTreeWidget;
    list->setObjectName(QString::fromLatin1(objectName));
    list->setAccessibleName(QString::fromLatin1(accessibleName));
    list->setColumnCount(static_cast<int>(columns.size()));
    QStringList captions;
    for (const TReportColumn& column : columns) captions << QString::fromLatin1(column.caption);
    list->setHeaderLabels(captions);
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    // Lets the view measure one row for all of them, which holds only while the rows are equally
    // high.
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setSelectionMode(selectionMode);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setIconSize(QSize(kSmallImageSize, kSmallImageSize));

    QHeaderView* header = list->header();
    // A stretched last column would swallow the free space that ShareSpareWidth measures and
    // divides.
    header->setStretchLastSection(false);
    // The columns keep their order: a header can be clicked, not dragged.
    header->setSectionsMovable(false);
    // The header's common minimum must be the smallest one, or narrow columns could not reach
    // theirs. With minimums of 20 and 60 the header gets 20, and the handler below holds the
    // second column at 60.
    const auto smallest = std::min_element(columns.begin(), columns.end(),
                                           [](const TReportColumn& a, const TReportColumn& b) {
                                               return a.minimumWidth < b.minimumWidth;
                                           });
    // With no columns there is no smallest one to read from.
    if (smallest != columns.end()) header->setMinimumSectionSize(smallest->minimumWidth);
    for (size_t i = 0; i < columns.size(); ++i) {
        header->resizeSection(static_cast<int>(i), columns[i].width);
    }
    // The header knows one minimum for all columns; keep each column's own
    // limits.
    QObject::connect(header, &QHeaderView::sectionResized, list,
                     [header, limits = std::vector<TReportColumn>(columns.begin(), columns.end())](
                         int index, int, int size) {
                         // The handler works on its own copy of the limits, so the caller's table
                         // may go away after the call.
                         if (index < 0 || index >= static_cast<int>(limits.size())) return;
                         const TReportColumn& column = limits[static_cast<size_t>(index)];
                         // Correcting the width emits the signal again, but the size then equals
                         // the limit and neither branch applies, so it ends there. That needs a
                         // maximumWidth that is not below minimumWidth; 0 means no maximum.
                         if (size < column.minimumWidth) {
                             header->resizeSection(index, column.minimumWidth);
                         } else if (column.maximumWidth > 0 && size > column.maximumWidth) {
                             header->resizeSection(index, column.maximumWidth);
                         }
                     });
    return list;
}

namespace {

// The designed width of column index, or what its caption needs at the
// list's font, within the column's maximum.
int FittedWidth(const QHeaderView& header, const TReportColumn& column, int index) {
    // With a designed width of 60 and a caption needing 75, the result is 75, or 70 if the maximum
    // is 70.
    const int width = std::max(column.width, header.sectionSizeHint(index));
    return column.maximumWidth > 0 ? std::min(width, column.maximumWidth) : width;
}

}  // namespace

// Replaces the present widths, including those the user dragged or ShareSpareWidth gave, so it
// belongs before the sharing.
void FitColumnsToCaptions(QTreeWidget& list, std::span<const TReportColumn> columns) {
    QHeaderView* header = list.header();
    for (size_t i = 0; i < columns.size(); ++i) {
        const int index = static_cast<int>(i);
        header->resizeSection(index, FittedWidth(*header, columns[i], index));
    }
}

// Divides the free width among the sharing columns in proportion to their present size. For 100
// free and sizes 200 and 100, the first gets 100 * 200 / 300 = 66 and the last the remaining 34. A
// negative spare, when the columns are wider than the viewport, shrinks them the same way, but not
// below their fitted width.
void ShareSpareWidth(QTreeWidget& list, std::span<const TReportColumn> columns,
                     std::span<const int> sharing) {
    QHeaderView* header = list.header();
    int spare = list.viewport()->width() - header->length();
    int sharedWidth = 0;
    for (const int index : sharing) sharedWidth += header->sectionSize(index);
    // The second test also covers an empty sharing list and prevents a division by zero.
    if (spare == 0 || sharedWidth <= 0) return;
    // Kept apart because spare falls during the loop, while the shares must all be taken from the
    // same starting amount.
    const int total = spare;
    for (size_t i = 0; i < sharing.size(); ++i) {
        const int index = sharing[i];
        const int size = header->sectionSize(index);
        // The last sharing column takes what the rounding left.
        const int share =
            i + 1 == sharing.size()
                ? spare
                : static_cast<int>(static_cast<long long>(total) * size / sharedWidth);
        const int width = std::max(FittedWidth(*header, columns[static_cast<size_t>(index)], index),
                                   size + share);
        header->resizeSection(index, width);
        // Subtracts the real change, not the share, so what a column could not give up at its
        // fitted width is passed on to the last one.
        spare -= width - size;
    }
}

void KeepSpareWidthShared(QTreeWidget& list, std::span<const TReportColumn> columns,
                          std::span<const int> sharing) {
    // Resizes of the viewport, which follow the window's.
    class Sharer : public QObject {
    public:
        // The list is the parent, so the filter is deleted with it and the reference stays valid.
        // The tables are copied because the filter outlives this call.
        Sharer(QTreeWidget& list, std::span<const TReportColumn> columns,
               std::span<const int> sharing)
            : QObject(&list),
              list_(list),
              columns_(columns.begin(), columns.end()),
              sharing_(sharing.begin(), sharing.end()) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Resize) ShareSpareWidth(list_, columns_, sharing_);
            // The event is only observed; the viewport must still handle its own resize.
            return false;
        }

    private:
        QTreeWidget& list_;
        std::vector<TReportColumn> columns_;
        std::vector<int> sharing_;
    };
    list.viewport()->installEventFilter(new Sharer(list, columns, sharing));
    // Shares once now, without waiting for the next resize.
    ShareSpareWidth(list, columns, sharing);
}

}  // namespace glp
