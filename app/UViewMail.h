// The message viewer window: the header fields, the text parts and the
// attachments of the message the main window fetched last, and saving an
// attachment to a file.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include <string_view>
#include "app/DesignedSizes.h"

class QFileDialog;
class QGroupBox;
class QFrame;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTableWidget;
class QTreeWidget;

namespace glp {

class THaupt;
class TReadableView;

// Columns of the attachment list.
enum TAttachmentColumn : int { acFilename = 0, acType, acIndex, acColumnCount };

// Item data roles (column 0) of an attachment line: what the line was made
// from, so a save copies the attachment the viewer shows even after another
// message has been fetched.
inline constexpr int kStoragePathRole = Qt::UserRole + 1;    // QByteArray
inline constexpr int kSuggestedNameRole = Qt::UserRole + 2;  // QByteArray

// Rows of the header grid.
inline constexpr int kGridRowCount = 8;

// Created hidden at start-up and kept until the program ends; "Close" hides
// it. It reads the main window's IdMsg each time it is shown and keeps no
// message of its own.
class TMsgViewer : public QWidget {
    Q_OBJECT

public:
    explicit TMsgViewer(THaupt& haupt, QWidget* parent = nullptr);

    // ---- Controls ----
    QTableWidget* Grid = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QPlainTextEdit* MemoBody = nullptr;
    // The body's two pages: "Parts" (MemoBody) and "Readable".
    QTabWidget* BodyPages = nullptr;
    TReadableView* Readable = nullptr;
    QSplitter* Splitter1 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QTreeWidget* lvAttachments = nullptr;
    QFrame* Panel1 = nullptr;
    QPushButton* BtnClose = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    // The save dialog; nullptr until SaveDialog() first builds it.
    QFileDialog* Dlg = nullptr;

    // Runs the save dialog preset with a file name; returns the chosen path,
    // empty when the user cancels. Runs Dlg by default; tests replace it so
    // that nothing blocks.
    std::function<QString(const QString& presetName)> RunSaveDialog;

    // The save dialog, built on first use.
    QFileDialog& SaveDialog();

    // Appends one line (bytes, shown through DisplayText) to the status memo.
    void NoteLine(std::string_view text);
    // The body page shown, as the window state keeps it: "parts" or
    // "readable". ShowPage takes such a name (untrusted; others are ignored)
    // as the person's choice.
    std::string PageName() const;
    void ShowPage(std::string_view name);
    // The page the person chose (by hand, or ShowPage); "" while none was:
    // a message whose only body is HTML then opens on "Readable", any other
    // on "Parts".
    std::string ChosenPageName() const;
    // "Prefer plain text" of the readable page, as the window state keeps it.
    bool PrefersPlainText() const;
    void SetPrefersPlainText(bool prefer);
    // True when path is the storage file of an attachment the viewer shows.
    bool ShowsStorageFile(const std::string& path) const;

    // ---- Handlers ----
    // Fills the viewer from the main window's IdMsg. Raises what the message
    // fields raise; what was filled before stays.
    void FormShow();
    // Column 1 of the grid takes the grid's width beside column 0.
    void FormResize();
    void BtnCloseClick();
    // Saves the selected attachment to a file the user picks. Raises
    // EIdException "Fehler beim Speichern der Anlage." when the copy fails
    // (an existing file is never overwritten).
    void lvAttachmentsDblClick();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildWindow();
    QWidget* BuildMiddleBand();
    QWidget* BuildBottomStrip();
    QString RunDlg(const QString& presetName);
    // The widest title and the tallest row at the current font.
    QSize GridCellNeeds() const;
    // The title column's width: 100 pixels, or what the titles need.
    int TitleColumnWidth() const;

    // The readable page is built when it is shown, once per message.
    void BuildReadableIfShown();

    // Shows page as the program's own choice (not the person's).
    void ShowPageUnchosen(QWidget* page);

    THaupt& haupt_;
    bool readableStale_ = true;
    bool pageChosen_ = false;
    bool choosingPage_ = false;
    TDesignedSizes designedSizes_;
    // The storage files of the attachments shown; removed when the viewer
    // shows another message (a saved file is a copy and stays).
    std::vector<std::string> shownFiles_;
};

}  // namespace glp
