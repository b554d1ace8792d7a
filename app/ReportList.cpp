#include "app/ReportList.h"

#include <QHeaderView>
#include <QTreeWidget>

#include <algorithm>
#include <vector>

#include "app/Pictures.h"

namespace glp {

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
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setSelectionMode(selectionMode);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setIconSize(QSize(kSmallImageSize, kSmallImageSize));

    QHeaderView* header = list->header();
    header->setStretchLastSection(false);
    // The columns keep their order: a header can be clicked, not dragged.
    header->setSectionsMovable(false);
    const auto smallest = std::min_element(columns.begin(), columns.end(),
                                           [](const TReportColumn& a, const TReportColumn& b) {
                                               return a.minimumWidth < b.minimumWidth;
                                           });
    if (smallest != columns.end()) header->setMinimumSectionSize(smallest->minimumWidth);
    for (size_t i = 0; i < columns.size(); ++i) {
        header->resizeSection(static_cast<int>(i), columns[i].width);
    }
    // The header knows one minimum for all columns; keep each column's own
    // limits.
    QObject::connect(header, &QHeaderView::sectionResized, list,
                     [header, limits = std::vector<TReportColumn>(columns.begin(), columns.end())](
                         int index, int, int size) {
                         if (index < 0 || index >= static_cast<int>(limits.size())) return;
                         const TReportColumn& column = limits[static_cast<size_t>(index)];
                         if (size < column.minimumWidth) {
                             header->resizeSection(index, column.minimumWidth);
                         } else if (column.maximumWidth > 0 && size > column.maximumWidth) {
                             header->resizeSection(index, column.maximumWidth);
                         }
                     });
    return list;
}

void FitColumnsToCaptions(QTreeWidget& list, std::span<const TReportColumn> columns) {
    QHeaderView* header = list.header();
    for (size_t i = 0; i < columns.size(); ++i) {
        const int index = static_cast<int>(i);
        int width = std::max(columns[i].width, header->sectionSizeHint(index));
        if (columns[i].maximumWidth > 0) width = std::min(width, columns[i].maximumWidth);
        header->resizeSection(index, width);
    }
}

}  // namespace glp
