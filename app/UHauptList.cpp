// The headline list commands of the main window: Get Headlines, View
// selected, Delete selected, the list's keys and its sorting.
//
// Commands that use the connection hold a THaupt::TConnectionCommand while
// they run; one that would interleave with a running command is refused
// with a log line. The refusals of View that name their reason ("Please
// wait ...", "already working") come first.
#include <QCoreApplication>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <numeric>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/DateText.h"
#include "app/DisplayText.h"
#include "app/HeadlineItems.h"
#include "app/HeadlineOrder.h"
#include "app/UHaupt.h"
#include "app/UViewMail.h"
#include "base/IdTempFile.h"
#include "base/SysUtils.h"
#include "message/IdMailDate.h"

namespace glp {
namespace {

// Runs a clean-up on every way out of a scope.
template <class Action>
class OnExit {
public:
    explicit OnExit(Action action) : action_(std::move(action)) {}
    ~OnExit() { action_(); }
    OnExit(const OnExit&) = delete;
    OnExit& operator=(const OnExit&) = delete;

private:
    Action action_;
};

// The message number in a line's caption; raises EConvertError for a
// caption that is not a number (a line whose header fetch failed).
int32_t LineNumber(const QTreeWidgetItem& line) {
    return StrToInt(UserText(line.text(hcNumber)));
}

std::vector<QTreeWidgetItem*> SelectedLines(const QTreeWidget& list) {
    std::vector<QTreeWidgetItem*> lines;
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
        QTreeWidgetItem* line = list.topLevelItem(i);
        if (line->isSelected()) lines.push_back(line);
    }
    return lines;
}

}  // namespace

// ---------------------------------------------------------------------------
// Get Headlines

void THaupt::BtnGetHeadlinesClick() {
    if (MailCount <= 0) return;
    if (FetchingHeadlines) {
        LogLine("Aborting operation...");
        AbortRequested = true;
        return;
    }
    if (!IdPOP->IsOpen()) {
        LogLine("not connected.");
        return;
    }
    if (RefusedWhileBusy("Get Headlines")) return;
    TConnectionCommand command(*this);
    AbortRequested = false;
    const QString caption = BtnGetHeadlines->text();
    OnExit restore([this, caption] {
        SetButtonCaption(*BtnGetHeadlines, caption);
        AbortRequested = false;
    });
    SetButtonCaption(*BtnGetHeadlines, QStringLiteral("Abort"));
    ListHeadlines();
}

void THaupt::ListHeadlines() {
    FetchingHeadlines = true;
    // While the server is silent the waits pump as often as the listing
    // does while data flows, so Abort and Disconnect are served at once.
    const int32_t waitSlice = IdAntiFreeze1->IdleTimeOut;
    IdAntiFreeze1->IdleTimeOut = std::min(waitSlice, kListingPumpIntervalMs);
    OnExit clear([this, waitSlice] {
        IdAntiFreeze1->IdleTimeOut = waitSlice;
        FetchingHeadlines = false;
        holdOutput_ = false;
        ShowHeldOutput();
    });

    const int32_t count = IdPOP->QueryCount();
    if (count != MailCount) {
        LogLine("Message count has been changed since last check !");
        MailCount = count;
        BtnConnectClick();
    }
    LvList->clear();
    listedHeaders_.clear();
    listedHeaderBytes_ = 0;
    StartSenderChecks();

    std::vector<int32_t> numbers(static_cast<size_t>(std::max(MailCount, 0)));
    std::iota(numbers.begin(), numbers.end(), 1);
    // One zone lookup for the whole listing, not one per message's date.
    const HeldTimeZone zone;
    QTreeWidgetItem* line = nullptr;
    TIdHeadlineEvents events;
    events.OnBegin = [this, &line](int32_t n) {
        // After an abort the numbers left are skipped.
        if (AbortRequested) return false;
        LogLine("Reading messsage " + IntToStr(n) + " of " + IntToStr(MailCount));
        PumpListingEvents();
        // Filled outside the list, which takes it at the next pump: a line
        // in the list would announce each of its changes to the view.
        line = new QTreeWidgetItem;
        heldLines_.append(line);
        SetLinePicture(*line, siFetching, ImageList1);
        return true;
    };
    events.OnHeader = [this, &line](int32_t n, const TIdMessage& msg) {
        SetLinePicture(*line, siHeaderRead, ImageList1);
        line->setText(hcNumber, QString::number(n));
        KeepListedHeader(n, msg.HeaderLines);
        if (listingCheck_) listingCheck_->Add(n, msg);
        AddSubEntryBytes(*line, msg.Subject);
        AddSubEntryBytes(*line, msg.From.SenderText());
        try {
            AddSubEntry(*line, ShortDateText(msg.Date));
        } catch (const Exception& e) {
            LogLine("[EXCEPTION] " + e.Message());
        }
    };
    events.OnOutcome = [this, &line](const TIdHeadlineOutcome& outcome) {
        if (outcome.Failed) {
            SetLinePicture(*line, siError, ImageList1);
            SetCaptionBytes(*line, outcome.Error);
            LogLine("[EXCEPTION] " + outcome.Error);
        } else {
            AddSubEntry(*line, QString::number(outcome.Size));
        }
    };
    // Log lines, new list lines and the transfer count of the messages are
    // shown at each pump, not one by one; the last ones on every way out.
    holdOutput_ = true;
    IdPOP->FetchHeadlines(numbers, IdMsg, events);
    LogLine("...done.");
    // The last lines show at once, whenever the previous pump was.
    PumpEvents();
    FinishSenderChecks();
    JudgeHeadlines();
}

void THaupt::AddHeldLines() {
    if (heldLines_.isEmpty()) return;
    LvList->addTopLevelItems(heldLines_);
    heldLines_.clear();
}

// ---------------------------------------------------------------------------
// Delete selected

void THaupt::BtnDelClick() {
    const std::vector<QTreeWidgetItem*> selected = SelectedLines(*LvList);
    if (selected.empty()) {
        LogLine("delete: nothing selected.");
        return;
    }
    if (RefusedWhileBusy("Delete")) return;
    TConnectionCommand command(*this);
    // Top to bottom; a failure ends the command and the lines before it
    // stay marked.
    for (QTreeWidgetItem* line : selected) {
        const int32_t n = LineNumber(*line);
        if (IdPOP->MarkForDeletion(n)) {
            SetLinePicture(*line, siMarkedDeleted, ImageList1);
            LogLine("Messsage " + IntToStr(n) + " marked for deletion");
        }
    }
}

// ---------------------------------------------------------------------------
// View selected

void THaupt::BtnViewClick() {
    if (MailCount <= 0) return;
    const std::vector<QTreeWidgetItem*> selected = SelectedLines(*LvList);
    if (selected.empty()) {
        LogLine("view: nothing selected.");
        return;
    }
    if (selected.size() >= 2) {
        LogLine("view: to much messages selected.");
        return;
    }
    if (FetchingHeadlines) {
        LogLine("Please wait for all headlines to be retrieved.");
        return;
    }
    QTreeWidgetItem& line = *selected.front();
    const int32_t n = LineNumber(line);
    if (LinePicture(line) != siHeaderRead) {
        LogLine("Item " + IntToStr(n) + " is not viewable");
        return;
    }
    if (ViewInProgress) {
        LogLine("already working");
        return;
    }
    if (RefusedWhileBusy("View")) return;
    TConnectionCommand command(*this);
    OnExit clear([this] {
        ViewInProgress = false;
        ExpectedBytes = 0;
    });
    ViewInProgress = true;
    ExpectedBytes = StrToInt(UserText(SubEntry(line, hcSize)));
    try {
        RemoveUnshownMessageFiles();
        IdMsg.Reset();
        LogLine("Retrieving message \"" + IntToStr(n) + "\"");
        if (IdPOP->FetchWhole(n, IdMsg)) {
            if (MsgViewer) {
                // A viewer already open shows the message just fetched and
                // comes to the front.
                if (MsgViewer->isVisible()) MsgViewer->FormShow();
                MsgViewer->show();
                MsgViewer->raise();
                MsgViewer->activateWindow();
            }
        } else {
            LogLine("Error retrieving message");
        }
    } catch (const Exception& e) {
        LogLine("[EXCEPTION] " + e.Message());
    }
}

void THaupt::RemoveUnshownMessageFiles() noexcept {
    for (int i = 0; i < IdMsg.PartList.Count(); ++i) {
        const auto* a = dynamic_cast<const TIdAttachment*>(&IdMsg.PartList[i]);
        if (a != nullptr && !(MsgViewer && MsgViewer->ShowsStorageFile(a->StoragePath)))
            RemoveTemporaryFile(a->StoragePath);
    }
}

// ---------------------------------------------------------------------------
// Keys and sorting

void THaupt::LvListKeyPress(char key) {
    if (key == 'd') {
        BtnDelClick();
        int first = -1;
        for (int i = 0; i < LvList->topLevelItemCount() && first < 0; ++i) {
            if (LvList->topLevelItem(i)->isSelected()) first = i;
        }
        if (first >= 0 && first + 1 < LvList->topLevelItemCount()) {
            LvList->topLevelItem(first + 1)->setSelected(true);
        }
    } else if (key == 'v') {
        BtnViewClick();
    } else if (key == 'j' && !JunkDatabase.empty()) {
        MarkSelectedAsJunk(true);
    } else if (key == 'n' && !JunkDatabase.empty()) {
        MarkSelectedAsJunk(false);
    }
}

void THaupt::LvListColumnClick(int column) {
    SortColumn = column;
    // Take the lines out, order them and put them back; selection and the
    // current line stay with their lines.
    QTreeWidgetItem* current = LvList->currentItem();
    const std::vector<QTreeWidgetItem*> selected = SelectedLines(*LvList);
    std::vector<QTreeWidgetItem*> lines;
    while (LvList->topLevelItemCount() > 0) lines.push_back(LvList->takeTopLevelItem(0));
    std::stable_sort(lines.begin(), lines.end(),
                     [this](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
                         return LvListCompare(*a, *b) < 0;
                     });
    for (QTreeWidgetItem* line : lines) LvList->addTopLevelItem(line);
    if (current) LvList->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    for (QTreeWidgetItem* line : selected) line->setSelected(true);
}

int THaupt::LvListCompare(const QTreeWidgetItem& a, const QTreeWidgetItem& b) const {
    if (SortColumn == hcJunk) {
        // By score; lines not judged (-1 or none) first.
        const double x = a.data(hcJunk, kJunkScoreRole).toDouble();
        const double y = b.data(hcJunk, kJunkScoreRole).toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const QByteArray x = SortEntry(a, SortColumn);
    const QByteArray y = SortEntry(b, SortColumn);
    return CompareHeadlineEntries(std::string_view(x.constData(), static_cast<size_t>(x.size())),
                                  std::string_view(y.constData(), static_cast<size_t>(y.size())));
}

}  // namespace glp
