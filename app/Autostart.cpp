/*
 * Writes, finds and removes one desktop entry whose path is worked out afresh on each call. The
 * file itself is the only state: the existence test and the setter ask for the same path, and
 * failures leave through one helper as an Exception.
 */
#include "app/Autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include "base/SysUtils.h"

namespace glp {
namespace {

[[noreturn]] void Fail(const QString& what, const QString& path, const QString& reason) {
    throw Exception(
        (what + QStringLiteral(" ") + path + QStringLiteral(": ") + reason).toStdString());
}

}  // namespace

QString AutostartEntryPath() {
    // Qt follows XDG_CONFIG_HOME (absolute only) with ~/.config as default.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/") + QString::fromLatin1(kAppId) + QStringLiteral(".desktop");
}

QString AutostartEntryText() {
    return QStringLiteral(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Glimmerpost\n"
        "Comment=Check the POP3 mailbox from the panel\n"
        "Exec=glimmerpost --hidden\n"
        "Icon=example.orvenna.glimmerpost\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n");
}

bool AutostartEntryExists() {
    return QFileInfo::exists(AutostartEntryPath());
}

void SetAutostartEntry(bool present) {
    const QString path = AutostartEntryPath();
    if (!present) {
        QFile entry(path);
        // remove() fails on a missing file, so existence is tested first; a missing entry is
        // already the wanted state.
        if (entry.exists() && !entry.remove()) {
            Fail(QStringLiteral("cannot remove"), path, entry.errorString());
        }
        return;
    }
    const QString folder = QFileInfo(path).path();
    if (!QDir().mkpath(folder)) {
        Fail(QStringLiteral("cannot make the folder"), folder, QStringLiteral("refused"));
    }
    // QSaveFile writes to a temporary file and replaces the entry only in commit(), so a failed
    // write leaves an earlier entry as it was. The first step that fails skips the rest.
    QSaveFile entry(path);
    if (!entry.open(QIODevice::WriteOnly) || entry.write(AutostartEntryText().toUtf8()) < 0 ||
        !entry.commit()) {
        Fail(QStringLiteral("cannot write"), path, entry.errorString());
    }
}

}  // namespace glp
