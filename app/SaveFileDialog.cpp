/*
 * Checks the picked name at the moment the dialog would close: accept() either opens a warning and
 * returns, or lets QFileDialog finish.
 */
#include "app/SaveFileDialog.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

namespace glp {

TSaveFileDialog::TSaveFileDialog(QWidget* parent) : QFileDialog(parent) {
    // A desktop's native dialog would not ask accept() before it returns.
    setOption(QFileDialog::DontUseNativeDialog, true);
}

void TSaveFileDialog::accept() {
    const QStringList files = selectedFiles();
    if (!files.isEmpty()) {
        const QFileInfo chosen(files.front());
        // An existing folder passes, as choosing one is not naming a file. For "/a/b/c.eml" the
        // folder tested is "/a/b".
        if (!chosen.isDir() && !chosen.absoluteDir().exists()) {
            auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(),
                                        QStringLiteral("The folder \"%1\" does not exist.")
                                            .arg(QDir::toNativeSeparators(chosen.absolutePath())),
                                        QMessageBox::Ok, this);
            box->setObjectName(QStringLiteral("MissingFolderBox"));
            // open() returns at once, so the box outlives this call and deletes itself when
            // closed.
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
            return;
        }
    }
    QFileDialog::accept();
}

}  // namespace glp
