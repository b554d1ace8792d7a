#include "app/HeadlineItems.h"

#include "app/DisplayText.h"
#include "base/SysUtils.h"

namespace glp {

int LinePicture(const QTreeWidgetItem& line) {
    const QVariant picture = line.data(0, kPictureRole);
    return picture.isValid() ? picture.toInt() : -1;
}

void SetLinePicture(QTreeWidgetItem& line, int picture,
                    const std::array<QPixmap, kSmallImageCount>& images) {
    line.setData(0, kPictureRole, picture);
    line.setIcon(0, QIcon(images.at(static_cast<size_t>(picture))));
}

void AddSubEntry(QTreeWidgetItem& line, const QString& text) {
    const int index = SubEntryCount(line) + 1;
    line.setText(index, text);
    line.setData(0, kEntryCountRole, index);
}

int SubEntryCount(const QTreeWidgetItem& line) {
    return line.data(0, kEntryCountRole).toInt();
}

QString SubEntry(const QTreeWidgetItem& line, int index) {
    // Sub-entries count from 0 in the list's own terms, hence index - 1.
    if (index < 1 || index > SubEntryCount(line)) throw EStringListError::ForIndex(index - 1);
    return line.text(index);
}

QString SortEntry(const QTreeWidgetItem& line, int column) {
    if (column <= 0) return line.text(0);
    return column <= SubEntryCount(line) ? line.text(column) : QString();
}

QString CellText(std::string_view bytes) {
    QString text = DisplayText(bytes);
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'))) text.chop(1);
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

}  // namespace glp
