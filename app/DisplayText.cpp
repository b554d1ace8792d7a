#include "app/DisplayText.h"

#include "base/DisplayBytes.h"

namespace glp {

QString DisplayText(std::string_view bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    ForEachDisplayCodePoint(bytes, [&](char32_t codePoint) {
        if (QChar::requiresSurrogates(codePoint)) {
            text.append(QChar(QChar::highSurrogate(codePoint)));
            text.append(QChar(QChar::lowSurrogate(codePoint)));
        } else {
            text.append(QChar(static_cast<char16_t>(codePoint)));
        }
    });
    return text;
}

std::string UserText(const QString& text) {
    return text.toStdString();
}

}  // namespace glp
