// Lines of the headline list. Each line keeps its picture index and the
// number of sub-entries made so far, because a line whose fetch failed part
// way has only the entries made before the failure.
#pragma once

#include <QPixmap>
#include <QString>
#include <QTreeWidgetItem>

#include <array>
#include <string_view>

#include "app/Pictures.h"

namespace glp {

// Item data roles (column 0) of a headline line.
inline constexpr int kPictureRole = Qt::UserRole + 1;
inline constexpr int kEntryCountRole = Qt::UserRole + 2;

// The line's picture index into ImageList1; -1 when it has none.
int LinePicture(const QTreeWidgetItem& line);
void SetLinePicture(QTreeWidgetItem& line, int picture,
                    const std::array<QPixmap, kSmallImageCount>& images);

// Appends text as the next sub-entry (1 "Subject" ... 4 "Size").
void AddSubEntry(QTreeWidgetItem& line, const QString& text);
// Number of sub-entries made (0 to 4).
int SubEntryCount(const QTreeWidgetItem& line);
// Sub-entry index (1 to 4); raises EStringListError "Listenindex überschreitet
// das Maximum (<index - 1>)" when the line has no such entry.
QString SubEntry(const QTreeWidgetItem& line, int index);
// The entry the compare rule uses for column: the caption for 0, otherwise
// the sub-entry, empty when the line lacks it.
QString SortEntry(const QTreeWidgetItem& line, int column);

// Message bytes for a one-line cell: through DisplayText, with a line break
// at the end dropped and any other one shown as a blank (a server's reply
// text ends in CR LF).
QString CellText(std::string_view bytes);

}  // namespace glp
