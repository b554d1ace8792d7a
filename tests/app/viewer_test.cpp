// The message viewer offscreen: its layout, filling from the main window's
// message, resizing, closing and saving an attachment.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "app/ErrorGuard.h"
#include "app/UHaupt.h"
#include "app/UViewMail.h"
#include "base/DateTime.h"

namespace glp {
namespace {

class Viewer : public ::testing::Test {
protected:
    Viewer() {
        // The expected date text is fixed, so the local time zone of the machine must not shift
        // it. tzset makes the C library take over the new value.
        setenv("TZ", "UTC", 1);
        tzset();
        SetErrorDisplay([this](const QString&, const QString& text) { errors << text; });
        // Stands in for the save dialog: it records the file name the viewer proposes and returns
        // chosen at once. An empty chosen means that the person cancelled.
        viewer.RunSaveDialog = [this](const QString& preset) {
            offered << preset;
            return chosen;
        };
    }
    // The error handler captures this fixture, so it has to go before the fixture does.
    ~Viewer() override { SetErrorDisplay(nullptr); }

    // Writes bytes to a file in the temporary folder and returns its path.
    QString WriteFile(const QString& name, const QByteArray& bytes) {
        // An existing file of that name is overwritten. The file is closed when the function
        // returns, so its bytes are complete for whoever opens the path next.
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Returns "<missing>" for a file that cannot be opened, so that a comparison tells it from an
    // empty file.
    static QByteArray ReadFile(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Text part, attachment (sent as "../../.bashrc"), text part.
    void MakeMessageWithAttachment() {
        // The order matters to the tests: the parts get the indexes 0, 1 and 2, and the attachment
        // is number 1.
        TIdMessage& msg = window.IdMsg;
        msg.Reset();
        msg.From.SetText("Ann Lee <ann@example.org>");
        msg.Recipients.AssignFromText("bob@example.org, Cy <cy@example.org>");
        // The literal is split before the "e" because a hex escape takes every hex digit that
        // follows, and "\x9Fe" would be read as one character.
        msg.Subject =
            "Gr\xC3\xBC\xC3\x9F"
            "e";
        // A date is a number of days with the time of day as its fraction, so the two are added.
        msg.Date = EncodeDate(2006, 3, 1) + EncodeTime(14, 5, 9, 0);
        msg.Organization = "Orvenna";
        TIdText::Create(msg.PartList, {"first line", "second line"});
        // The attachment refers to a stored file whose name, GLPstore, has nothing to do with the
        // name the sender suggested. The suggested name climbs out of its folder, so tests can
        // tell whether it is shown as sent and cleaned for saving.
        TIdAttachment& attachment = TIdAttachment::Create(
            msg.PartList, WriteFile("GLPstore", "attached bytes").toStdString());
        attachment.SuggestedFileName = "../../.bashrc";
        attachment.SetContentType("text/plain; name=\"../../.bashrc\"");
        TIdText::Create(msg.PartList, {"after"});
    }
    QStringList GridValues() const {
        QStringList values;
        for (int row = 0; row < viewer.Grid->rowCount(); ++row) {
            values << viewer.Grid->item(row, 1)->text();
        }
        return values;
    }
    QStringList Status() const { return viewer.Memo1->toPlainText().split(QLatin1Char('\n')); }
    // The viewer fills itself only when it is shown after being hidden; show() on a visible window
    // would change nothing, hence the hide() first.
    void Reshow() {
        viewer.hide();
        viewer.show();
        QApplication::processEvents();
    }

    // Declared before viewer, which is constructed from it; being destroyed in reverse order, the
    // viewer goes first and never outlives its main window.
    THaupt window;
    TMsgViewer viewer{window};
    QTemporaryDir folder;
    QStringList errors;
    QStringList offered;
    QString chosen;
};

TEST_F(Viewer, LayoutCaptionsAndAccessibleNames) {
    viewer.show();
    EXPECT_EQ(viewer.windowTitle(), QStringLiteral("View message"));
    EXPECT_EQ(viewer.size(), QSize(750, 643));
    EXPECT_EQ(viewer.minimumSize(), QSize(500, 400));
    EXPECT_EQ(viewer.Grid->height(), 209);
    EXPECT_EQ(viewer.Grid->rowCount(), 8);
    EXPECT_EQ(viewer.Grid->columnCount(), 2);
    // Eight rows numbered from 0, so this is the last one.
    EXPECT_EQ(viewer.Grid->rowHeight(7), 24);
    EXPECT_EQ(viewer.Grid->columnWidth(0), 100);
    EXPECT_EQ(viewer.Grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    QStringList titles;
    for (int row = 0; row < 8; ++row) titles << viewer.Grid->item(row, 0)->text();
    EXPECT_EQ(titles, QStringList({"From", "Recipients", "CC", "Subject", "Date", "Receipt",
                                   "Organization", "Priority"}));
    EXPECT_EQ(viewer.GroupBox1->title(), QStringLiteral("Body"));
    EXPECT_EQ(viewer.GroupBox1->width(), 457);
    EXPECT_EQ(viewer.GroupBox2->title(), QStringLiteral("Attachments"));
    EXPECT_FALSE(viewer.MemoBody->isReadOnly());
    EXPECT_TRUE(viewer.Memo1->isReadOnly());
    EXPECT_EQ(viewer.Memo1->size(), QSize(185, 33));
    EXPECT_EQ(viewer.Panel1->height(), 42);
    EXPECT_EQ(viewer.BtnClose->text(), QStringLiteral("Close"));

    QStringList columns;
    for (int i = 0; i < viewer.lvAttachments->columnCount(); ++i) {
        columns << viewer.lvAttachments->headerItem()->text(i);
    }
    EXPECT_EQ(columns, QStringList({"Filename", "Type", "#"}));
    QHeaderView* header = viewer.lvAttachments->header();
    // The file name column takes the width the others leave, so only its lower limit is fixed.
    EXPECT_GE(header->sectionSize(acFilename), 200);
    EXPECT_EQ(header->sectionSize(acIndex), 20);
    // Widths outside a column's limits are corrected: 90 for "#" becomes its maximum of 40, and 10
    // for the type becomes its minimum of 50.
    header->resizeSection(acIndex, 90);
    EXPECT_EQ(header->sectionSize(acIndex), 40);
    header->resizeSection(acType, 10);
    EXPECT_EQ(header->sectionSize(acType), 50);
    EXPECT_EQ(viewer.lvAttachments->selectionMode(), QAbstractItemView::SingleSelection);

    // These names are what a screen reader announces for widgets that carry no caption of their
    // own or whose caption sits in another widget.
    const std::pair<QWidget*, const char*> names[] = {{viewer.Grid, "Header fields"},
                                                      {viewer.MemoBody, "Body"},
                                                      {viewer.lvAttachments, "Attachments"},
                                                      {viewer.Memo1, "Status"},
                                                      {viewer.BtnClose, "Close"}};
    for (const auto& [widget, name] : names) {
        EXPECT_EQ(widget->accessibleName(), QString::fromLatin1(name));
    }
}

TEST_F(Viewer, AttachmentColumnsFitTheirPaneAtTheDesignedSize) {
    viewer.show();
    QApplication::processEvents();
    const QHeaderView* header = viewer.lvAttachments->header();
    int columns = 0;
    // The sum has to match the visible width exactly: a larger one would bring a horizontal scroll
    // bar, a smaller one would leave a gap.
    for (int i = 0; i < acColumnCount; ++i) columns += header->sectionSize(i);
    // "#" is in view without scrolling sideways, beside a 457 pixel "Body";
    // file name and type take the rest of the pane.
    EXPECT_EQ(columns, viewer.lvAttachments->viewport()->width());
    EXPECT_EQ(viewer.GroupBox1->width(), 457);

    const int type = header->sectionSize(acType);
    viewer.resize(viewer.size() + QSize(300, 0));
    QApplication::processEvents();
    EXPECT_EQ(header->length(), viewer.lvAttachments->viewport()->width());
    // The type column gets a share of the 300 extra pixels; they do not all go to the file name.
    EXPECT_GT(header->sectionSize(acType), type);
}

TEST_F(Viewer, ALongTypeIsElidedWithTheWholeTypeAsTooltip) {
    const QString type =
        QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document");
    TIdMessage& msg = window.IdMsg;
    msg.Reset();
    TIdAttachment& attachment =
        TIdAttachment::Create(msg.PartList, WriteFile("GLPstore", "bytes").toStdString());
    attachment.SuggestedFileName = "report.docx";
    attachment.SetContentType(type.toStdString());
    viewer.show();
    QApplication::processEvents();
    ASSERT_EQ(viewer.lvAttachments->topLevelItemCount(), 1);
    const QTreeWidgetItem* line = viewer.lvAttachments->topLevelItem(0);
    // text() returns the full string even when the view draws it shortened, so the elision has to
    // be checked through the widths and the elide mode below.
    EXPECT_EQ(line->text(acType), type);
    EXPECT_EQ(line->toolTip(acType), type);
    // Wider than its column: shown elided, not cut off mid-letter.
    EXPECT_GT(viewer.lvAttachments->fontMetrics().horizontalAdvance(type),
              viewer.lvAttachments->header()->sectionSize(acType));
    EXPECT_NE(viewer.lvAttachments->textElideMode(), Qt::ElideNone);
}

TEST_F(Viewer, ShowFillsGridBodyAndAttachmentList) {
    MakeMessageWithAttachment();
    viewer.show();
    // The values follow the order of the rows. CC and Receipt were not set and stay empty, while a
    // priority that was not set shows as 3.
    EXPECT_EQ(GridValues(),
              QStringList({"Ann Lee <ann@example.org>", "bob@example.org, Cy <cy@example.org>", "",
                           QStringLiteral("Grüße"), "01.Mar.2006 14:05:09", "", "Orvenna", "3"}));
    // The number in a heading is the index among all parts, not among the text parts: the
    // attachment is part 1, so the second text is headed as part 2. The "#" column below counts in
    // the same way.
    EXPECT_EQ(viewer.MemoBody->toPlainText(),
              QStringLiteral("-----------(Message Part 0)-----------\nfirst line\nsecond line\n"
                             "-----------(Message Part 2)-----------\nafter"));
    ASSERT_EQ(viewer.lvAttachments->topLevelItemCount(), 1);
    const QTreeWidgetItem* line = viewer.lvAttachments->topLevelItem(0);
    EXPECT_EQ(line->text(acFilename), QStringLiteral("../../.bashrc"));  // as sent
    EXPECT_EQ(line->text(acType), QStringLiteral("text/plain; name=\"../../.bashrc\""));
    EXPECT_EQ(line->text(acIndex), QStringLiteral("1"));
    EXPECT_FALSE(line->icon(acFilename).isNull());
    // The number in brackets counts all three parts, the two texts included.
    EXPECT_EQ(Status(), QStringList({"decoding attachments (3)...", "...done."}));
    EXPECT_TRUE(errors.isEmpty());
}

// The forged sender of an encoded word: the real address leads; a field
// that cannot be parsed shows as written, with a status line of its own.
TEST_F(Viewer, ShowsTheRealSenderAndUnreadableFieldsAsWritten) {
    TIdMessage& msg = window.IdMsg;
    msg.Reset();
    // In the encoded word "_" stands for a blank and "=3C" for "<", so the decoded display name
    // looks like an address of its own. The actual sender is the part in angle brackets after it.
    msg.HeaderLines = TIdHeaderList(
        TStringList{"From: =?UTF-8?Q?Bank_=3Cceo=40bank=2Ecom=3E_=28?= <attacker@evil.example>",
                    "To: <a@b>@c"});
    // Only the raw lines were set so far; this call parses them into the fields that the grid
    // shows.
    msg.FillFromHeaders();
    viewer.show();
    EXPECT_EQ(GridValues().value(0),
              QStringLiteral("attacker@evil.example (\"Bank <ceo@bank.com> (\")"));
    // The damaged field does not spoil its neighbour: From is still parsed, and only To gets a
    // status line, ahead of the line about attachments.
    EXPECT_EQ(GridValues().value(1), QStringLiteral("<a@b>@c"));
    EXPECT_EQ(Status(), QStringList({"unreadable header field To: @ Outside-Adresse",
                                     "decoding attachments (0)...", "...done."}));
}

TEST_F(Viewer, FillsOnlyWhenShownAfterBeingHidden) {
    MakeMessageWithAttachment();
    viewer.show();
    window.IdMsg.Reset();  // a message without parts
    window.IdMsg.Body = {"plain text outside any part"};
    window.IdMsg.Priority = mpHighest;
    viewer.show();  // already visible: unchanged
    // The message behind the viewer has already been replaced, yet the attachment and the two
    // status lines of the first view are still there.
    EXPECT_EQ(viewer.lvAttachments->topLevelItemCount(), 1);
    EXPECT_EQ(Status().size(), 2);

    Reshow();
    EXPECT_EQ(viewer.MemoBody->toPlainText(), QStringLiteral("plain text outside any part"));
    EXPECT_EQ(viewer.lvAttachments->topLevelItemCount(), 0);
    EXPECT_EQ(GridValues().value(0), QString());
    EXPECT_EQ(GridValues().value(7), QStringLiteral("1"));
    // The status memo keeps the lines of every view.
    EXPECT_EQ(Status(), QStringList({"decoding attachments (3)...", "...done.",
                                     "decoding attachments (0)...", "...done."}));
}

// A message not split into parts keeps its text in Body, HTML as much as
// plain text; a multipart message's Body is only its preamble.
TEST_F(Viewer, ShowsTheTextOfASinglePartMessageButNoPreamble) {
    // An empty content type counts as a single body, just like text/html. Only the multipart case
    // hides Body, and since no parts are added there, the page stays empty.
    const struct {
        const char* contentType;
        QString body;
    } cases[] = {
        {"text/html; charset=utf-8", QStringLiteral("<html><body><p>Hello</p>\n</body></html>")},
        {"", QStringLiteral("<html><body><p>Hello</p>\n</body></html>")},
        {"multipart/mixed; boundary=b", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contentType);
        window.IdMsg.Reset();
        window.IdMsg.ContentType = c.contentType;
        window.IdMsg.Body = {"<html><body><p>Hello</p>", "</body></html>"};
        Reshow();
        EXPECT_EQ(viewer.MemoBody->toPlainText(), c.body);
    }
}

TEST_F(Viewer, ResizeKeepsTheValueColumnFillingTheGrid) {
    viewer.show();
    // One size above the initial one and the minimum size, so that growing and shrinking are both
    // covered.
    for (const QSize size : {QSize(900, 700), QSize(500, 400)}) {
        viewer.resize(size);
        QApplication::processEvents();
        EXPECT_EQ(viewer.Grid->columnWidth(0), 100);
        // The title column keeps its 100 pixels, and the value column takes the rest of the
        // viewport, which leaves no gap and nothing to scroll sideways.
        EXPECT_EQ(viewer.Grid->columnWidth(0) + viewer.Grid->columnWidth(1),
                  viewer.Grid->viewport()->width());
    }
}

TEST_F(Viewer, CloseHidesTheWindow) {
    viewer.show();
    viewer.BtnClose->click();
    EXPECT_TRUE(viewer.isHidden());
}

TEST_F(Viewer, DoubleClickSavesTheShownAttachmentUnderAPlainName) {
    MakeMessageWithAttachment();
    viewer.show();
    viewer.lvAttachments->topLevelItem(0)->setSelected(true);
    chosen = folder.filePath(QStringLiteral("saved"));
    viewer.lvAttachmentsDblClick();
    // The folder steps of "../../.bashrc" are dropped and only the last part is proposed, so the
    // sender cannot steer the file into another folder.
    EXPECT_EQ(offered, QStringList({".bashrc"}));
    EXPECT_EQ(ReadFile(chosen), QByteArray("attached bytes"));
    // Skips the two lines that showing the message wrote.
    EXPECT_EQ(Status().mid(2), QStringList({"saving attachment #1", "...done."}));

    // Another message fetched meanwhile: the line still saves its own file.
    window.IdMsg.Reset();
    chosen = folder.filePath(QStringLiteral("again"));
    // IdMsg has no parts any more, so the viewer must save from what it kept when it filled the
    // list, and the stored file must survive the Reset.
    viewer.lvAttachmentsDblClick();
    EXPECT_EQ(ReadFile(chosen), QByteArray("attached bytes"));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(Viewer, AnotherMessageRemovesTheFilesOfTheOneShownAndReportsDamagedParts) {
    MakeMessageWithAttachment();
    // The path is copied now, because Reset drops the part that holds it.
    const std::string first = dynamic_cast<TIdAttachment&>(window.IdMsg.PartList[1]).StoragePath;
    viewer.show();
    viewer.hide();
    window.IdMsg.Reset();
    TIdAttachment& next =
        TIdAttachment::Create(window.IdMsg.PartList, WriteFile("GLPnext", "next").toStdString());
    // Set by hand, so the test needs no message that really fails to decode.
    next.DecodeError = "Nicht erkannter UUE-Codierungsschema.";
    viewer.show();
    // The stored file of the earlier message is gone once the next one is shown, while the file of
    // the message now on view must remain.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(first)));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(next.StoragePath)));
    EXPECT_TRUE(Status().contains("part 0 is damaged: Nicht erkannter UUE-Codierungsschema."))
        << Status().join('|').toStdString();
}

TEST_F(Viewer, SavingOverAnExistingFileFailsAndLeavesItAlone) {
    MakeMessageWithAttachment();
    viewer.show();
    viewer.lvAttachments->topLevelItem(0)->setSelected(true);
    chosen = WriteFile(QStringLiteral("existing"), "keep me");
    // Emits the signal instead of calling the handler, so the test also covers the connection
    // between the two. The failure must then arrive at the error display.
    emit viewer.lvAttachments->doubleClicked(viewer.lvAttachments->currentIndex());
    EXPECT_EQ(errors,
              QStringList({"Fehler beim Speichern der Anlage. Die Datei existiert bereits."}));
    EXPECT_EQ(ReadFile(chosen), QByteArray("keep me"));
    // The closing "...done." is missing, as the save failed after it was announced.
    EXPECT_EQ(Status().mid(2), QStringList({"saving attachment #1"}));
}

TEST_F(Viewer, CancelOrNoSelectionWritesNothing) {
    MakeMessageWithAttachment();
    viewer.show();
    viewer.lvAttachmentsDblClick();  // nothing selected: no dialog
    EXPECT_TRUE(offered.isEmpty());
    viewer.lvAttachments->topLevelItem(0)->setSelected(true);
    // An empty path from the dialog means cancel: the name was offered once, but no status line
    // follows.
    chosen.clear();  // the user cancels
    viewer.lvAttachmentsDblClick();
    EXPECT_EQ(offered.size(), 1);
    EXPECT_EQ(Status().size(), 2);
    // The only file left in the folder is the stored attachment that the test wrote itself.
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files) == QStringList({"GLPstore"}));
}

TEST_F(Viewer, SaveDialogRefusesAFolderThatDoesNotExist) {
    // Nothing watches a folder before the dialog is first wanted.
    EXPECT_EQ(viewer.Dlg, nullptr);
    QFileDialog& dialog = viewer.SaveDialog();
    EXPECT_EQ(&dialog, viewer.Dlg);
    dialog.setDirectory(folder.path());
    // open() shows the dialog and returns at once, unlike exec(), so the test can go on and
    // operate it.
    dialog.open();
    // The edit is looked up by the object name it has in Qt's own dialog; a native system dialog
    // would have no such child.
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);

    name->setText(QStringLiteral("missing/report.pdf"));
    // accept() is protected in QFileDialog, so it is called by name through the meta-object
    // system. The dialog must stay open, because the folder "missing" does not exist.
    QMetaObject::invokeMethod(&dialog, "accept");  // as the Save button does
    EXPECT_TRUE(dialog.isVisible());
    auto* box = dialog.findChild<QMessageBox*>(QStringLiteral("MissingFolderBox"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("The folder \"%1\" does not exist.")
                               .arg(QDir::toNativeSeparators(folder.filePath("missing"))));
    // Dismisses the message before the second attempt, which names a file in the existing folder
    // and is accepted.
    box->close();

    name->setText(QStringLiteral("report.pdf"));
    QMetaObject::invokeMethod(&dialog, "accept");  // as the Save button does
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.selectedFiles(), QStringList({folder.filePath("report.pdf")}));
}

// Until the person picks a page, a message whose only body is HTML opens on
// "Readable" and any other on "Parts"; once Parts is picked, it stays.
TEST_F(Viewer, AnHtmlOnlyMessageOpensOnReadableUntilThePersonPicksParts) {
    // Shows a new message and returns the page it opened on. One type makes a message with its
    // text in Body; several types make a multipart message with one part for each. Hiding first is
    // what makes the viewer fill again.
    const auto show = [this](const std::vector<const char*>& types) {
        TIdMessage& msg = window.IdMsg;
        msg.Reset();
        msg.ContentType = types.size() > 1 ? "multipart/alternative; boundary=x" : types[0];
        if (types.size() > 1)
            for (const char* type : types)
                TIdText::Create(msg.PartList, {"<p>x</p>"}).SetContentType(type);
        else
            msg.Body = {"<p>x</p>"};
        viewer.hide();
        viewer.show();
        QApplication::processEvents();
        return viewer.PageName();
    };
    EXPECT_EQ(show({"text/html; charset=utf-8"}), "readable");
    // A plain text part beside the HTML is enough to open on "Parts", whereas an image beside it
    // is not.
    EXPECT_EQ(show({"text/plain", "text/html"}), "parts");
    EXPECT_EQ(show({"text/html", "image/png"}), "readable");
    EXPECT_EQ(show({"text/plain"}), "parts");
    // Pages that the viewer opened by itself do not count as a choice, even after four messages.
    EXPECT_EQ(viewer.ChosenPageName(), "");

    EXPECT_EQ(show({"text/html"}), "readable");
    viewer.BodyPages->setCurrentWidget(viewer.MemoBody);  // the person's click
    EXPECT_EQ(viewer.ChosenPageName(), "parts");
    // The same message opened on "Readable" just before; now the choice of the person wins.
    EXPECT_EQ(show({"text/html"}), "parts");
    EXPECT_TRUE(errors.isEmpty());
}

}  // namespace
}  // namespace glp
