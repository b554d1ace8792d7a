// The viewer's save dialog: Qt's own file dialog (the same on every
// desktop), which refuses a file name in a folder that does not exist
// instead of returning it, so the save does not fail afterwards.
#pragma once

#include <QFileDialog>

namespace glp {

class TSaveFileDialog : public QFileDialog {
    Q_OBJECT

public:
    explicit TSaveFileDialog(QWidget* parent = nullptr);

    // Accepts as QFileDialog does, except that a chosen file whose folder
    // does not exist is refused: the dialog stays open and a warning box
    // (window-modal, not blocking) names the folder.
    void accept() override;
};

}  // namespace glp
