/*
 * Converts between mail or typed text and Qt strings.
 */
#include "app/DisplayText.h"

#include "base/DisplayBytes.h"

namespace glp {

QString DisplayText(std::string_view bytes) {
    QString text;
    // Enough for any input: a code point takes no more UTF-16 units than it had bytes.
    text.reserve(static_cast<qsizetype>(bytes.size()));
    ForEachDisplayCodePoint(bytes, [&](char32_t codePoint) {
        // Code points above U+FFFF need two units: U+1F600 becomes D83D DE00.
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

Secret SecretText(const QString& text) {
    QByteArray bytes = text.toUtf8();
    Secret secret(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    // Wiped only after the Secret was built from a view of this buffer.
    WipeBytes(bytes.data(), static_cast<size_t>(bytes.size()));
    return secret;
}

}  // namespace glp
