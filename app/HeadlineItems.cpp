/*
 * Keeps a list line's data in the tree item itself: column 0 holds the caption, the picture number
 * and the sub-entry count, and sub-entry n sits in column n. Mail text is stored twice, as display
 * text and as cleaned bytes, and sorting prefers the bytes. Lookups trust the count, so entries
 * must be appended through the functions here.
 */
#include "app/HeadlineItems.h"

#include <algorithm>

#include "app/DisplayText.h"
#include "base/SysUtils.h"

namespace glp {
namespace {

// What a line's picture says, for a screen reader, which cannot see it.
QString PictureDescription(int picture) {
    switch (picture) {
        case siFetching:
            return QStringLiteral("fetching header");
        case siError:
            return QStringLiteral("error");
        case siMarkedDeleted:
            return QStringLiteral("marked for deletion");
        case siHeaderRead:
            return QStringLiteral("header read");
        default:
            return QString();
    }
}

}  // namespace

int LinePicture(const QTreeWidgetItem& line) {
    const QVariant picture = line.data(0, kPictureRole);
    // An unset role would read as 0, which is also a valid picture index, so -1 marks a line
    // without a picture.
    return picture.isValid() ? picture.toInt() : -1;
}

void SetLinePicture(QTreeWidgetItem& line, int picture,
                    const std::array<QPixmap, kSmallImageCount>& images) {
    line.setData(0, kPictureRole, picture);
    // The picture must be a valid index: -1 becomes a huge number in the cast and at() raises.
    line.setIcon(0, QIcon(images.at(static_cast<size_t>(picture))));
    line.setData(0, Qt::AccessibleDescriptionRole, PictureDescription(picture));
}

void AddSubEntry(QTreeWidgetItem& line, const QString& text) {
    const int index = SubEntryCount(line) + 1;
    line.setText(index, text);
    line.setData(0, kEntryCountRole, index);
}

int SubEntryCount(const QTreeWidgetItem& line) {
    // A line without entries has no count stored; toInt() then gives 0, so the first entry lands
    // in column 1.
    return line.data(0, kEntryCountRole).toInt();
}

QString SubEntry(const QTreeWidgetItem& line, int index) {
    // Sub-entries count from 0 in the list's own terms, hence index - 1.
    if (index < 1 || index > SubEntryCount(line)) throw EStringListError::ForIndex(index - 1);
    return line.text(index);
}

void AddSubEntryBytes(QTreeWidgetItem& line, std::string_view bytes) {
    const std::string cell = CellBytes(bytes);
    AddSubEntry(line, DisplayText(cell));
    // The count was just raised, so it names the new entry's column.
    line.setData(SubEntryCount(line), kEntryBytesRole, QByteArray::fromStdString(cell));
}

void SetCaptionBytes(QTreeWidgetItem& line, std::string_view bytes) {
    const std::string cell = CellBytes(bytes);
    line.setText(0, DisplayText(cell));
    line.setData(0, kEntryBytesRole, QByteArray::fromStdString(cell));
}

QByteArray SortEntry(const QTreeWidgetItem& line, int column) {
    // A missing cell sorts as empty. The caption has no count to check, and a negative column is
    // read as the caption below.
    if (column > 0 && column > SubEntryCount(line)) return QByteArray();
    const int cell = std::max(column, 0);
    const QVariant bytes = line.data(cell, kEntryBytesRole);
    return bytes.isValid() ? bytes.toByteArray() : line.text(cell).toUtf8();
}

// Makes one line of text: trailing line breaks go, inner ones become spaces. "a\r\nb\n" gives "a
// b", while "a\n\nb" keeps two spaces, as only a CR LF pair counts as one break.
std::string CellBytes(std::string_view bytes) {
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) {
        bytes.remove_suffix(1);
    }
    std::string cell;
    cell.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            cell += ' ';
            ++i;
        } else {
            cell += (c == '\r' || c == '\n') ? ' ' : c;
        }
    }
    return cell;
}

}  // namespace glp
