/*
 * Shows one message in its own window: header grid, text of the parts, readable page, attachment
 * list and status memo. The message is not passed in: showing the window runs FormShow, which
 * reads the main window's IdMsg, so IdMsg must be filled before the window is shown. The readable
 * page is rendered late: readableStale_ marks it out of date, and BuildReadableIfShown renders it
 * once it can be seen. Attachment lines carry their own storage path and name, so saving one does
 * not go back to IdMsg. Sizes that depend on the font are rules in designedSizes_, applied after
 * building and again when the font changes.
 */
#include "app/UViewMail.h"

#include <QCheckBox>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextDocument>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <string>

#include "app/AttachmentSaveName.h"
#include "app/DateText.h"
#include "app/DisplayText.h"
#include "app/ErrorGuard.h"
#include "app/ReadableView.h"
#include "app/ReportList.h"
#include "app/SaveFileDialog.h"
#include "app/UHaupt.h"
#include "base/IdTempFile.h"
#include "base/SysUtils.h"
#include "message/IdMessage.h"

namespace glp {
namespace {

// Sizes of the window, in pixels.
constexpr int kWindowWidth = 750;
constexpr int kWindowHeight = 643;
constexpr int kMinimumWidth = 500;
constexpr int kMinimumHeight = 400;
constexpr int kGridHeight = 209;
constexpr int kGridRowHeight = 24;
constexpr int kTitleColumnWidth = 100;
constexpr int kBodyWidth = 457;
constexpr int kPanelHeight = 42;
constexpr int kStatusWidth = 185;
constexpr int kStatusHeight = 33;

// The order is a contract: FormShow fills the rows by number, so moving a title here means moving
// its setRow call too.
const std::array<const char*, kGridRowCount> kGridTitles = {
    "From", "Recipients", "CC", "Subject", "Date", "Receipt", "Organization", "Priority"};

// "Type" starts at the list's usual default column width of 50, so that the
// three columns fit the "Attachments" pane beside a 457 pixel "Body".
constexpr std::array<TReportColumn, acColumnCount> kAttachmentColumns = {
    {{"Filename", 50, 0, 200}, {"Type", 50, 0, 50}, {"#", 20, 40, 20}}};
// File name and type share the pane's width beyond the designed columns.
constexpr std::array<int, 2> kSharingColumns = {acFilename, acType};

// index is the part's place in PartList, counted from 0 and shared with the "#" column. With text,
// attachment, text, the separators read 0 and 2 and the attachment is #1.
QString PartSeparator(int index) {
    return QStringLiteral("-----------(Message Part %1)-----------").arg(index);
}

// True when msg's only body is HTML: an HTML text part and no plain one,
// or a message of its own type text/html.
bool OnlyHtmlBody(const TIdMessage& msg) {
    // Compares only what stands before the first ';', so "text/html; charset=utf-8" counts as
    // text/html. Without a ';' find gives npos and substr keeps the whole string.
    const auto isType = [](const std::string& contentType, std::string_view type) {
        return SameText(Trim(std::string_view(contentType).substr(0, contentType.find(';'))), type);
    };
    bool html = false;
    bool plain = false;
    for (int i = 0; i < msg.PartList.Count(); ++i) {
        // The cast gives null for a part that is not text, so an attached HTML file does not make
        // the message an HTML one.
        const auto* text = dynamic_cast<const TIdText*>(&msg.PartList[i]);
        if (text == nullptr) continue;
        const std::string type = text->ContentType();
        if (isType(type, "text/html")) {
            html = true;
        } else if (type.empty() || isType(type, "text/plain")) {
            // A text part that names no type counts as plain text.
            plain = true;
        }
    }
    // Without parts the message's own type decides, and plain is still false here.
    if (msg.PartList.Count() == 0) html = isType(msg.ContentType, "text/html");
    return html && !plain;
}

}  // namespace

TMsgViewer::TMsgViewer(THaupt& haupt, QWidget* parent) : QWidget(parent), haupt_(haupt) {
    setObjectName(QStringLiteral("MsgViewer"));
    // Closing this window must not count as closing the application's last window.
    setAttribute(Qt::WA_QuitOnClose, false);
    BuildWindow();
    // An explicit hide keeps a parent's show() from showing this widget along with its other
    // children.
    hide();
}

void TMsgViewer::BuildWindow() {
    setWindowTitle(QStringLiteral("View message"));
    QFont windowFont(QStringLiteral("MS Sans Serif"), 8);
    windowFont.setStyleHint(QFont::SansSerif);
    // Set before a size rule is added: a font change reaches changeEvent, which applies the rules
    // at once, and they use widgets that are built further down.
    setFont(windowFont);
    resize(kWindowWidth, kWindowHeight);

    Grid = new QTableWidget(kGridRowCount, 2);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setAccessibleName(QStringLiteral("Header fields"));
    Grid->horizontalHeader()->hide();
    Grid->verticalHeader()->hide();
    // The style's own minimum could otherwise hold the rows above the 24 pixels asked for below.
    Grid->verticalHeader()->setMinimumSectionSize(1);
    Grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Grid->setWordWrap(false);
    for (int row = 0; row < kGridRowCount; ++row) {
        // Column 0 is the fixed title column: shaded and not selectable.
        auto* title = new QTableWidgetItem(QString::fromLatin1(kGridTitles[row]));
        title->setFlags(Qt::ItemIsEnabled);
        title->setBackground(palette().button());
        Grid->setItem(row, 0, title);
        // FormShow writes into these items without testing for null, so each row needs its value
        // item from the start.
        Grid->setItem(row, 1, new QTableWidgetItem);
    }
    // Rows of 24 pixels and a title column of 100, or what the titles need.
    designedSizes_.Add([this] {
        Grid->setColumnWidth(0, TitleColumnWidth());
        Grid->verticalHeader()->setDefaultSectionSize(
            std::max(kGridRowHeight, GridCellNeeds().height()));
    });
    // The grid keeps its room below the rows when the rows grow.
    designedSizes_.FixAtLeast(*Grid, {0, kGridHeight}, [this] {
        // Reads the row height that the rule above sets, so that rule has to come first. With the
        // eight titled rows at 30 pixels instead of 24, the grid asks for 209 + 8 * 6 = 257.
        const int rowHeight = Grid->verticalHeader()->defaultSectionSize();
        return QSize(0, kGridHeight + kGridRowCount * (rowHeight - kGridRowHeight));
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    layout->addWidget(Grid);
    layout->addWidget(BuildMiddleBand(), 1);
    layout->addWidget(BuildBottomStrip());
    designedSizes_.MinimumAtLeast(*this, {kMinimumWidth, kMinimumHeight});
    // Comes last because the rules added by BuildMiddleBand and BuildBottomStrip reach into the
    // list and the status memo, which must exist by then.
    designedSizes_.Apply(*this);
}

QFileDialog& TMsgViewer::SaveDialog() {
    // Built when first used: a file dialog watches its folder, and an idle
    // window should spend no time on files others create there.
    if (Dlg != nullptr) return *Dlg;
    Dlg = new TSaveFileDialog(this);
    Dlg->setObjectName(QStringLiteral("Dlg"));
    Dlg->setAcceptMode(QFileDialog::AcceptSave);
    // Asks before overwriting (the default); only an existing folder can be
    // chosen (TSaveFileDialog); the dialog can be resized.
    Dlg->setFileMode(QFileDialog::AnyFile);
    Dlg->setSizeGripEnabled(true);
    return *Dlg;
}

QWidget* TMsgViewer::BuildMiddleBand() {
    GroupBox1 = new QGroupBox(QStringLiteral("Body"));
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    MemoBody = new QPlainTextEdit;
    MemoBody->setObjectName(QStringLiteral("MemoBody"));
    MemoBody->setAccessibleName(QStringLiteral("Body"));
    MemoBody->setLineWrapMode(QPlainTextEdit::NoWrap);
    MemoBody->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoBody->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Readable = new TReadableView;
    Readable->setAccessibleName(QStringLiteral("Readable"));
    // NoteLine writes to Memo1, which BuildBottomStrip creates only after this band, so the
    // callback must not be called while the window is being built.
    Readable->Note = [this](std::string_view line) { NoteLine(line); };
    BodyPages = new QTabWidget;
    BodyPages->setObjectName(QStringLiteral("BodyPages"));
    BodyPages->setAccessibleName(QStringLiteral("Body pages"));
    BodyPages->setDocumentMode(true);
    BodyPages->addTab(MemoBody, QStringLiteral("Parts"));
    BodyPages->addTab(Readable, QStringLiteral("Readable"));
    // Connected after the tabs are added: the first addTab already changes the current page, and
    // the handler would take that for the user's choice.
    connect(BodyPages, &QTabWidget::currentChanged, this, [this] {
        if (!choosingPage_) pageChosen_ = true;
        Guarded([this] { BuildReadableIfShown(); });
    });
    connect(Readable->PreferPlain, &QCheckBox::toggled, this, [this] {
        Guarded([this] {
            // The same message has to be rendered again in the other form. This happens at once if
            // the page is in view, otherwise when it next is.
            readableStale_ = true;
            BuildReadableIfShown();
        });
    });
    auto* bodyLayout = new QVBoxLayout(GroupBox1);
    bodyLayout->setContentsMargins(0, 2, 0, 2);
    bodyLayout->addWidget(BodyPages);

    GroupBox2 = new QGroupBox(QStringLiteral("Attachments"));
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    lvAttachments = NewReportList("lvAttachments", "Attachments", kAttachmentColumns,
                                  QAbstractItemView::SingleSelection);
    designedSizes_.Add([this] {
        // Fitting to the captions sets the base widths; only then is it known how much spare width
        // is left to share.
        FitColumnsToCaptions(*lvAttachments, kAttachmentColumns);
        ShareSpareWidth(*lvAttachments, kAttachmentColumns, kSharingColumns);
    });
    KeepSpareWidthShared(*lvAttachments, kAttachmentColumns, kSharingColumns);
    connect(lvAttachments, &QTreeWidget::doubleClicked, this,
            [this] { Guarded([this] { lvAttachmentsDblClick(); }); });
    // Key presses go to the list, not to this window; eventFilter picks Enter out of them.
    lvAttachments->installEventFilter(this);
    auto* attachmentLayout = new QVBoxLayout(GroupBox2);
    // No side margins: the pane's width goes to the list's columns.
    attachmentLayout->setContentsMargins(0, 2, 0, 2);
    attachmentLayout->addWidget(lvAttachments);

    Splitter1 = new QSplitter(Qt::Horizontal);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setChildrenCollapsible(false);
    Splitter1->addWidget(GroupBox1);
    Splitter1->addWidget(GroupBox2);
    // Index 1 is the attachments pane: it takes the extra width when the window grows, while the
    // body keeps its own.
    Splitter1->setStretchFactor(1, 1);
    // 457 for the body and 750 - 457 = 293 for the attachments; the splitter fits both to the
    // width it really gets.
    Splitter1->setSizes({kBodyWidth, kWindowWidth - kBodyWidth});
    return Splitter1;
}

QWidget* TMsgViewer::BuildBottomStrip() {
    Panel1 = new QFrame;
    Panel1->setObjectName(QStringLiteral("Panel1"));
    BtnClose = new QPushButton(QStringLiteral("Close"));
    BtnClose->setObjectName(QStringLiteral("BtnClose"));
    BtnClose->setAccessibleName(QStringLiteral("Close"));
    connect(BtnClose, &QPushButton::clicked, this,
            [this] { Guarded([this] { BtnCloseClick(); }); });
    Memo1 = new QPlainTextEdit;
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setAccessibleName(QStringLiteral("Status"));
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // At least one whole line of the status memo is seen.
    designedSizes_.FixAtLeast(*Memo1, {kStatusWidth, kStatusHeight}, [this] {
        // Frame and document margin count twice, above and below the line. A frame of 1 and a
        // margin of 4 make 10, so a line spacing of 30 asks for 40 pixels.
        const int margins =
            2 * (Memo1->frameWidth() + static_cast<int>(Memo1->document()->documentMargin()));
        return QSize(0, Memo1->fontMetrics().lineSpacing() + margins);
    });
    auto* layout = new QHBoxLayout(Panel1);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(BtnClose);
    layout->addStretch(1);
    layout->addWidget(Memo1);
    designedSizes_.FixAtLeast(*Panel1, {0, kPanelHeight});
    return Panel1;
}

// Measures the title column only and keeps the largest width and the largest height separately:
// titles of 80x18 and 95x17 need 95x18, and 96x19 with the grid line.
QSize TMsgViewer::GridCellNeeds() const {
    QStyleOptionViewItem option;
    option.initFrom(Grid);
    option.widget = Grid;
    option.font = Grid->font();
    QSize needs;
    for (int row = 0; row < kGridRowCount; ++row) {
        needs =
            needs.expandedTo(Grid->itemDelegate()->sizeHint(option, Grid->model()->index(row, 0)));
    }
    // The grid line takes one pixel of each cell.
    const int gridLine = Grid->showGrid() ? 1 : 0;
    return needs + QSize(gridLine, gridLine);
}

int TMsgViewer::TitleColumnWidth() const {
    return std::max(kTitleColumnWidth, GridCellNeeds().width());
}

// Lines add up over the messages shown, as FormShow does not clear the memo.
void TMsgViewer::NoteLine(std::string_view text) {
    Memo1->appendPlainText(DisplayText(text));
}

// ---------------------------------------------------------------------------
// Handlers

std::string TMsgViewer::PageName() const {
    // These two names are also what ShowPage accepts and what the main window writes to its state
    // file, so a changed name must change in both methods, and a page stored under the old one is
    // ignored.
    return BodyPages->currentWidget() == Readable ? "readable" : "parts";
}

void TMsgViewer::ShowPage(std::string_view name) {
    // An unknown name, or the "" that ChosenPageName gives when nobody chose, leaves pageChosen_
    // as it is, so FormShow goes on picking the page by the message.
    if (name != "readable" && name != "parts") return;
    BodyPages->setCurrentWidget(name == "readable" ? static_cast<QWidget*>(Readable) : MemoBody);
    // Set here as well as in the tab handler, because currentChanged does not fire when the named
    // page is already the current one.
    pageChosen_ = true;
}

std::string TMsgViewer::ChosenPageName() const {
    // A page that FormShow picked is not reported, or the next run would take it for a lasting
    // choice.
    return pageChosen_ ? PageName() : std::string();
}

void TMsgViewer::ShowPageUnchosen(QWidget* page) {
    // setCurrentWidget calls the tab handler before it returns, so the flag needs to stand only
    // for this one call.
    choosingPage_ = true;
    BodyPages->setCurrentWidget(page);
    choosingPage_ = false;
}

void TMsgViewer::BuildReadableIfShown() {
    // Called whenever one of the conditions may have changed: new message, page switched, plain
    // text toggled. While the window is hidden nothing is rendered, so restoring the page at start
    // does not touch IdMsg.
    if (!readableStale_ || BodyPages->currentWidget() != Readable || !isVisible()) return;
    // Cleared before rendering, so a nested call, or a page switch after a failed rendering, does
    // not start the same work again.
    readableStale_ = false;
    Readable->ShowMessage(haupt_.IdMsg);
}

bool TMsgViewer::PrefersPlainText() const {
    return Readable->PreferPlain->isChecked();
}

void TMsgViewer::SetPrefersPlainText(bool prefer) {
    Readable->PreferPlain->setChecked(prefer);
}

bool TMsgViewer::ShowsStorageFile(const std::string& path) const {
    return std::find(shownFiles_.begin(), shownFiles_.end(), path) != shownFiles_.end();
}

void TMsgViewer::FormShow() {
    // The message shown before is replaced: its files go, unless the new
    // one is the same message object's content.
    std::vector<std::string> previous = std::move(shownFiles_);
    // A moved-from vector has no promised content, so it is emptied before it is filled again.
    shownFiles_.clear();
    const TIdMessage& current = haupt_.IdMsg;
    for (int i = 0; i < current.PartList.Count(); ++i)
        if (const auto* a = dynamic_cast<const TIdAttachment*>(&current.PartList[i]))
            shownFiles_.push_back(a->StoragePath);
    // Runs after the new list is complete, because ShowsStorageFile looks there. If a and b were
    // shown and now b and c are, only a is removed.
    for (const std::string& path : previous)
        if (!ShowsStorageFile(path)) RemoveTemporaryFile(path);

    MemoBody->clear();
    for (int row = 0; row < kGridRowCount; ++row) Grid->item(row, 1)->setText(QString());
    lvAttachments->clear();
    Grid->setRowCount(kGridRowCount);
    Grid->setColumnWidth(0, TitleColumnWidth());
    // Needs the width of column 0 from the line above, since the value column gets what is left.
    FormResize();

    const TIdMessage& msg = haupt_.IdMsg;
    const auto setRow = [this](int row, const QString& value) {
        Grid->item(row, 0)->setText(QString::fromLatin1(kGridTitles[row]));
        Grid->item(row, 1)->setText(value);
    };
    setRow(0, DisplayText(msg.From.SenderText()));
    setRow(1, DisplayText(msg.Recipients.JoinedText()));
    setRow(2, DisplayText(msg.CCList.JoinedText()));
    setRow(3, DisplayText(msg.Subject));
    setRow(4, LongDateText(msg.Date));
    setRow(5, DisplayText(msg.ReceiptRecipient.Text()));
    setRow(6, DisplayText(msg.Organization));
    // Shown one higher than the enumerator's value: 2 reads as "3".
    setRow(7, QString::number(static_cast<int>(msg.Priority) + 1));
    // The cursor starts on the first value, never on a title.
    Grid->setCurrentCell(0, 1, QItemSelectionModel::NoUpdate);

    // The parts page is filled in one go at the end: one layout, no undo
    // records, however many lines the message has.
    QStringList bodyLines;
    // A message that is not split into parts (plain or HTML text, or text
    // around UUE attachments) has its text in Body; a multipart message's
    // Body is only the preamble and epilogue, which no reader looks at.
    if (!StartsText("multipart/", msg.ContentType) && !msg.Body.empty()) {
        for (const std::string& textLine : msg.Body) bodyLines << DisplayText(textLine);
    }
    for (const std::string& fault : msg.HeaderFaults) NoteLine("unreadable header field " + fault);
    NoteLine("decoding attachments (" + IntToStr(msg.PartList.Count()) + ")...");
    for (int i = 0; i < msg.PartList.Count(); ++i) {
        const TIdMessagePart& part = msg.PartList[i];
        if (const auto* attachment = dynamic_cast<const TIdAttachment*>(&part)) {
            auto* line = new QTreeWidgetItem(lvAttachments);
            line->setIcon(acFilename, QIcon(haupt_.ImageList1[siAttachment]));
            line->setText(acFilename, DisplayText(attachment->SuggestedFileName));
            // A type too long for its column is elided; the tooltip has it whole.
            const QString type = DisplayText(attachment->ContentType());
            line->setText(acType, type);
            line->setToolTip(acType, type);
            // The place in PartList, not the row in this list; lvAttachmentsDblClick turns it back
            // into a number for its status line.
            line->setText(acIndex, QString::number(i));
            // Kept as raw bytes beside the displayed text: saving needs the exact path and name,
            // not their form for the screen.
            line->setData(acFilename, kStoragePathRole,
                          QByteArray::fromStdString(attachment->StoragePath));
            line->setData(acFilename, kSuggestedNameRole,
                          QByteArray::fromStdString(attachment->SuggestedFileName));
        } else if (const auto* text = dynamic_cast<const TIdText*>(&part)) {
            bodyLines << PartSeparator(i);
            for (const std::string& textLine : text->TextLines) bodyLines << DisplayText(textLine);
        }
        // A damaged part is still listed or printed above; the status line only adds the reason.
        if (!part.DecodeError.empty())
            NoteLine("part " + IntToStr(i) + " is damaged: " + part.DecodeError);
    }
    MemoBody->setPlainText(bodyLines.join(QLatin1Char('\n')));
    NoteLine("...done.");
    // Emptied even when the page is not in view, so the last message's content cannot appear under
    // the new headers.
    Readable->Clear();
    readableStale_ = true;
    // Once the user or the state file has chosen a page, it stays for later messages. Until then a
    // message with only an HTML body opens on the readable page and others on the parts.
    if (!pageChosen_)
        ShowPageUnchosen(OnlyHtmlBody(msg) ? static_cast<QWidget*>(Readable) : MemoBody);
    // Does nothing if the page switch just above already rendered the message; needed when the
    // readable page was current before and no switch was signalled.
    BuildReadableIfShown();
}

void TMsgViewer::FormResize() {
    // The grid has no scroll bars, so the two columns must fill it exactly: 740 pixels inside with
    // a title column of 100 leave 640.
    Grid->setColumnWidth(1, Grid->contentsRect().width() - Grid->columnWidth(0));
}

void TMsgViewer::BtnCloseClick() {
    close();
}

void TMsgViewer::lvAttachmentsDblClick() {
    const QList<QTreeWidgetItem*> selected = lvAttachments->selectedItems();
    // The list allows a single selection, so there is one line or none; with none there is nothing
    // to save.
    if (selected.isEmpty()) return;
    const QTreeWidgetItem& line = *selected.front();
    const int32_t index = StrToInt(UserText(line.text(acIndex)));
    // The line's own record of the attachment: IdMsg may hold another
    // message by now.
    const std::string storagePath =
        line.data(acFilename, kStoragePathRole).toByteArray().toStdString();
    // Copied out before the dialog opens: events are still served while it runs, and showing
    // another message would delete this line.
    const std::string suggested =
        line.data(acFilename, kSuggestedNameRole).toByteArray().toStdString();

    const QString preset = DisplayText(AttachmentSaveName(suggested));
    // RunSaveDialog, when set, stands in for the window's own dialog; from either one an empty
    // name means cancelled, and nothing is saved or noted.
    const QString chosen = RunSaveDialog ? RunSaveDialog(preset) : RunDlg(preset);
    if (chosen.isEmpty()) return;
    NoteLine("saving attachment #" + IntToStr(index));
    TIdMessageParts copyOf;
    // Works from the stored file through a part list of its own, so IdMsg's parts stay untouched.
    // If the copy throws, "...done." is not written.
    TIdAttachment::Create(copyOf, storagePath).SaveCopyAs(QFile::encodeName(chosen).toStdString());
    NoteLine("...done.");
}

QString TMsgViewer::RunDlg(const QString& presetName) {
    QFileDialog& dialog = SaveDialog();
    dialog.selectFile(presetName);
    if (dialog.exec() != QDialog::Accepted) return QString();
    // value(0) gives an empty string for an empty list, which the caller treats as cancelled.
    return dialog.selectedFiles().value(0);
}

// ---------------------------------------------------------------------------
// Window events

void TMsgViewer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, such as restoring a minimised window.
    // Filling again then would lose the reading position and could swap in another message.
    if (!event->spontaneous()) Guarded([this] { FormShow(); });
}

void TMsgViewer::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The rules measure text, so new font metrics mean new row heights, column widths and minimum
    // sizes.
    if (event->type() == QEvent::FontChange) designedSizes_.Apply(*this);
}

void TMsgViewer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FormResize();
}

bool TMsgViewer::eventFilter(QObject* watched, QEvent* event) {
    // Enter on an attachment saves it, as a double-click does.
    if (watched == lvAttachments && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Guarded([this] { lvAttachmentsDblClick(); });
            return true;
        }
    }
    // Other keys and events go on to the list, so moving through it with the arrow keys still
    // works.
    return QWidget::eventFilter(watched, event);
}

}  // namespace glp
