// The junk filter in the main window: the "Junk" column of the headline
// list (verdict in words, reasons as tooltip and accessible text, sorted by
// score), learning from the "j" / "n" keys and the list's context menu,
// friends and blocks from a line's sender, and "Select junk", which marks
// the junk lines for deletion so the person sees them before Disconnect
// sends the deletions.
//
// The list is judged from the header lines "TOP n 0" brought, so scoring
// fetches nothing more; learning from a line uses the same header.
#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QTreeWidget>

#include <filesystem>
#include <vector>

#include "app/DisplayText.h"
#include "app/ErrorGuard.h"
#include "app/HeadlineItems.h"
#include "app/UHaupt.h"
#include "junk/JunkFilter.h"
#include "junk/JunkTokens.h"
#include "mailbox/SenderStanding.h"

namespace glp {
namespace {

// The number in a line's caption; 0 for a line whose header fetch failed.
int32_t LineNumberOrZero(const QTreeWidgetItem& line) {
    bool ok = false;
    // A line whose fetch failed carries the error text as its caption, so toInt clears ok and the
    // result is 0. Listed messages count from 1, so 0 finds no kept header and such a line is
    // passed over.
    const int number = line.text(hcNumber).toInt(&ok);
    return ok ? number : 0;
}

// One reason per line of text; for a judgement that was not scored, its error comes first.
QString ReasonsText(const TJunkJudgement& judgement) {
    QStringList reasons;
    if (!judgement.Scored) reasons << DisplayText(judgement.Error);
    for (const std::string& reason : judgement.Reasons) reasons << DisplayText(reason);
    return reasons.join(QLatin1Char('\n'));
}

}  // namespace

// Opened on first need and kept for later calls. The result is null without a configured path,
// when the file does not exist and create is false, or when opening raises an Exception; then
// junkStore_ stays empty and the next call tries again. Callers must test for null.
TJunkStore* THaupt::OpenJunkStore(bool create) {
    if (junkStore_) return junkStore_.get();
    if (JunkDatabase.empty()) return nullptr;
    std::error_code error;
    if (!create && !std::filesystem::exists(JunkDatabase, error)) return nullptr;
    try {
        // The error_code form does not throw when the folder cannot be made, so opening the store
        // is tried in any case.
        std::filesystem::create_directories(std::filesystem::path(JunkDatabase).parent_path(),
                                            error);
        junkStore_ = std::make_unique<TJunkStore>(JunkDatabase);
        if (!junkStore_->Notice().empty()) LogLine("Junk filter: " + junkStore_->Notice());
    } catch (const Exception& e) {
        LogLine("Junk filter: " + e.Message());
    }
    return junkStore_.get();
}

// Keeps a header for judging and learning under its message number. ListHeadlines empties the map
// and the byte count together before a new listing; the two must stay in step.
void THaupt::KeepListedHeader(int32_t number, const TStringList& header) {
    if (JunkDatabase.empty()) return;
    size_t bytes = 0;
    for (const std::string& line : header) bytes += line.size();
    // A header that would pass the limit is left out, but a later, smaller one can still fit: with
    // 100 bytes left, one of 150 is skipped and one of 80 is kept.
    if (listedHeaderBytes_ + bytes > kMaxListedHeaderBytes) return;
    listedHeaderBytes_ += bytes;
    listedHeaders_[number] = header;
}

// Judges the whole list anew, after a listing and after each change to what the store knows. The
// lines must already be in LvList and the sender checks finished, so ListHeadlines calls this
// last.
void THaupt::JudgeHeadlines() {
    // Listing alone must not create a database, hence false; with none there, the junk column is
    // not filled.
    TJunkStore* store = OpenJunkStore(false);
    if (store == nullptr) return;
    ShowExtraColumn(hcJunk, QStringLiteral("Junk"), kJunkColumnWidth);
    TJunkFilter filter(*store);
    for (int i = 0; i < LvList->topLevelItemCount(); ++i) {
        QTreeWidgetItem& line = *LvList->topLevelItem(i);
        const int32_t number = LineNumberOrZero(line);
        const auto header = listedHeaders_.find(number);
        if (header == listedHeaders_.end()) continue;
        TJunkPreview preview;
        preview.HeaderLines = header->second;
        const TJunkJudgement judgement =
            filter.Judge(preview, SenderStandingOf(SenderCheckOf(number)));
        const QString verdict = judgement.Scored
                                    ? QString::fromLatin1(VerdictName(judgement.Verdict))
                                    : QStringLiteral("unscored");
        const QString reasons = ReasonsText(judgement);
        line.setText(hcJunk, verdict);
        line.setToolTip(hcJunk, reasons);
        // A score of 0.974 with one reason reads as "junk, score 0.97: " and then the reason.
        line.setData(hcJunk, Qt::AccessibleTextRole,
                     verdict + QStringLiteral(", score ") +
                         QString::number(judgement.Score, 'f', 2) +
                         (reasons.isEmpty() ? QString() : QStringLiteral(": ") + reasons));
        // LvListCompare sorts by this number, not by the verdict's text; -1 puts an unscored line
        // ahead of one with 0.2.
        line.setData(hcJunk, kJunkScoreRole, judgement.Scored ? judgement.Score : -1.0);
    }
}

// Copies the kept headers of the selected lines, in list order. Selected lines without a kept
// header are left out, so the result can be empty although something is selected.
std::vector<TJunkPreview> THaupt::SelectedPreviews() const {
    std::vector<TJunkPreview> previews;
    for (int i = 0; i < LvList->topLevelItemCount(); ++i) {
        const QTreeWidgetItem& line = *LvList->topLevelItem(i);
        if (!line.isSelected()) continue;
        const auto header = listedHeaders_.find(LineNumberOrZero(line));
        if (header == listedHeaders_.end()) continue;
        previews.emplace_back().HeaderLines = header->second;
    }
    return previews;
}

void THaupt::MarkSelectedAsJunk(bool junk) {
    const std::vector<TJunkPreview> previews = SelectedPreviews();
    if (previews.empty()) {
        LogLine(junk ? "mark as junk: nothing selected." : "not junk: nothing selected.");
        return;
    }
    // Learning is what may create the database, hence true.
    TJunkStore* store = OpenJunkStore(true);
    if (store == nullptr) return;
    try {
        TJunkFilter filter(*store);
        for (const TJunkPreview& preview : previews) filter.Learn(preview, junk);
    } catch (const Exception& e) {
        LogLine("Junk filter: " + e.Message());
        return;
    }
    LogLine(IntToStr(static_cast<int32_t>(previews.size())) + " message(s) learned as " +
            (junk ? "junk" : "good"));
    // What was learned can change the verdict of other lines too, so all are judged again.
    JudgeHeadlines();
}

void THaupt::ListSelectedSenders(bool junk) {
    std::vector<std::string> senders;
    for (const TJunkPreview& preview : SelectedPreviews()) {
        const std::string address = JunkSenderAddress(preview);
        if (!address.empty()) senders.push_back(address);
    }
    if (senders.empty()) {
        LogLine("no sender selected.");
        return;
    }
    TJunkStore* store = OpenJunkStore(true);
    if (store == nullptr) return;
    try {
        for (const std::string& sender : senders) {
            // A sender selected on two lines is entered and logged twice, as the addresses are not
            // made unique.
            store->SetListEntry({junk ? TListKind::Block : TListKind::Friend, sender});
            LogLine((junk ? "Always junk from " : "Always good from ") + sender);
        }
    } catch (const Exception& e) {
        LogLine("Junk filter: " + e.Message());
        return;
    }
    JudgeHeadlines();
}

void THaupt::SelectJunk() {
    // BtnDelClick marks whatever is selected, so lines the person had selected before must not
    // remain among the junk.
    LvList->clearSelection();
    int selected = 0;
    for (int i = 0; i < LvList->topLevelItemCount(); ++i) {
        QTreeWidgetItem& line = *LvList->topLevelItem(i);
        // The column is missing until JudgeHeadlines has shown it; the count then stays 0 and the
        // message below is logged.
        if (LvList->columnCount() <= hcJunk) break;
        if (line.text(hcJunk) == QLatin1String("junk")) {
            line.setSelected(true);
            ++selected;
        }
    }
    if (selected == 0) {
        LogLine("select junk: no line is judged junk.");
        return;
    }
    // Marked, not yet deleted: Disconnect sends the deletions.
    BtnDelClick();
}

void THaupt::BuildJunkMenu() {
    LvList->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* menu = new QMenu(LvList);
    menu->setObjectName(QStringLiteral("JunkMenu"));
    menu->setAccessibleName(QStringLiteral("Headline actions"));
    const auto add = [this, menu](const char* name, const QString& text, auto handler) {
        QAction* action = menu->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, [handler] { Guarded(handler); });
        return action;
    };
    // Qt shows the text after the tab as a key hint only; the key itself is handled in
    // LvListKeyPress.
    add("ActMarkJunk", QStringLiteral("Mark as junk\tJ"), [this] { MarkSelectedAsJunk(true); });
    add("ActNotJunk", QStringLiteral("Not junk\tN"), [this] { MarkSelectedAsJunk(false); });
    menu->addSeparator();
    add("ActAlwaysGood", QStringLiteral("Always good from this sender"),
        [this] { ListSelectedSenders(false); });
    add("ActAlwaysJunk", QStringLiteral("Always junk from this sender"),
        [this] { ListSelectedSenders(true); });
    menu->addSeparator();
    add("ActSelectJunk", QStringLiteral("Select junk"), [this] { SelectJunk(); });
    JunkMenu = menu;
    connect(LvList, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // Tested at each request, so the menu follows the current setting although it is built
        // once.
        if (JunkDatabase.empty()) return;
        // For a scrolling view the position is relative to the viewport, not to the widget with
        // its header.
        JunkMenu->popup(LvList->viewport()->mapToGlobal(at));
    });
}

}  // namespace glp
