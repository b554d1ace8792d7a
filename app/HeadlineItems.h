// Lines of the headline list. Each line keeps its picture index and the
// number of sub-entries made so far, because a line whose fetch failed part
// way has only the entries made before the failure.
#pragma once

#include <QPixmap>
#include <QString>
#include <QTreeWidgetItem>

#include <array>
#include <string>
#include <string_view>

#include "app/Pictures.h"

namespace glp {

// Item data roles (column 0) of a headline line.
inline constexpr int kPictureRole = Qt::UserRole + 1;
inline constexpr int kEntryCountRole = Qt::UserRole + 2;
// Item data role (any column) of an entry made from message bytes: those
// bytes (QByteArray), which the compare rule uses instead of the shown text.
inline constexpr int kEntryBytesRole = Qt::UserRole + 3;
// Item data role (the junk column) of a judged line: its score (double),
// -1 when it could not be scored; the column sorts by it.
inline constexpr int kJunkScoreRole = Qt::UserRole + 4;

// The line's picture index into ImageList1; -1 when it has none.
int LinePicture(const QTreeWidgetItem& line);
// Shows the picture and gives the line's first cell an accessible
// description that says what the picture means ("marked for deletion").
void SetLinePicture(QTreeWidgetItem& line, int picture,
                    const std::array<QPixmap, kSmallImageCount>& images);

// Appends text as the next sub-entry (1 "Subject" ... 4 "Size").
void AddSubEntry(QTreeWidgetItem& line, const QString& text);
// Appends message bytes as the next sub-entry: shown through DisplayText
// after CellBytes, compared as CellBytes.
void AddSubEntryBytes(QTreeWidgetItem& line, std::string_view bytes);
// Sets the caption from message bytes the same way.
void SetCaptionBytes(QTreeWidgetItem& line, std::string_view bytes);
// Number of sub-entries made (0 to 4).
int SubEntryCount(const QTreeWidgetItem& line);
// Sub-entry index (1 to 4); raises EStringListError "Listenindex überschreitet
// das Maximum (<index - 1>)" when the line has no such entry.
QString SubEntry(const QTreeWidgetItem& line, int index);
// The bytes the compare rule uses for column (the caption for 0, otherwise
// the sub-entry; empty when the line lacks it): the message bytes the entry
// was made from, else the UTF-8 of its text. So a Latin-1 "é" and a UTF-8
// "é" stay different bytes although they look the same.
QByteArray SortEntry(const QTreeWidgetItem& line, int column);

// Message bytes for a one-line cell: a line break at the end dropped and any
// other one turned into a blank (a server's reply text ends in CR LF).
std::string CellBytes(std::string_view bytes);

}  // namespace glp
