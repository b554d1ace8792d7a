// The sender check in the main window: each listed header's DNS lookups
// start as it arrives; when the listing is done the checks run on a worker
// thread while the window stays served, and the "Sender" column shows
// verified / failed / unknown with the reason as tooltip and accessible
// text. A check that could not run never marks a sender failed.
#include <QHeaderView>
#include <QTreeWidget>

#include <chrono>
#include <future>

#include "app/DisplayText.h"
#include "app/HeadlineItems.h"
#include "app/UHaupt.h"

namespace glp {
namespace {

QString SenderMarkText(TSenderVerdict verdict) {
    switch (verdict) {
        case TSenderVerdict::Verified:
            return QStringLiteral("verified");
        case TSenderVerdict::Failed:
            return QStringLiteral("failed");
        case TSenderVerdict::Unknown:
            return QStringLiteral("unknown");
        case TSenderVerdict::None:
            break;
    }
    return QString();
}

}  // namespace

void THaupt::ShowExtraColumn(int column, const QString& caption, int width) {
    if (LvList->columnCount() > column && !LvList->isColumnHidden(column) &&
        LvList->headerItem()->text(column) == caption) {
        return;
    }
    const int before = LvList->columnCount();
    if (before <= column) {
        LvList->setColumnCount(column + 1);
        // A column between the designed ones and this one stays hidden
        // until its own feature shows it.
        for (int c = std::max(before, static_cast<int>(hcColumnCount)); c < column; ++c)
            LvList->setColumnHidden(c, true);
    }
    LvList->setColumnHidden(column, false);
    LvList->headerItem()->setText(column, caption);
    LvList->header()->resizeSection(column, width);
    ShareListWidth();
}

void THaupt::StartSenderChecks() {
    listingCheck_.reset();
    senderChecks_.clear();
    if (!SenderCheck) return;
    try {
        listingCheck_ =
            std::make_unique<TListingCheck>(*SenderCheck, DefaultTrustedId(IdPOP->Host));
    } catch (const Exception& e) {
        LogLine("No sender check: " + e.Message());
    }
}

void THaupt::FinishSenderChecks() {
    if (!listingCheck_) return;
    std::unique_ptr<TListingCheck> check = std::move(listingCheck_);
    // DNS waits are bounded by the check; the window is served meanwhile.
    auto checks = std::async(std::launch::async, [&check] { return check->CheckAll(); });
    while (checks.wait_for(std::chrono::milliseconds(kListingPumpIntervalMs)) !=
           std::future_status::ready) {
        PumpEvents();
    }
    senderChecks_ = checks.get();
    ShowExtraColumn(hcSender, QStringLiteral("Sender"), kSenderColumnWidth);
    for (int i = 0; i < LvList->topLevelItemCount(); ++i) {
        QTreeWidgetItem& line = *LvList->topLevelItem(i);
        bool ok = false;
        const auto found = senderChecks_.find(line.text(hcNumber).toInt(&ok));
        if (!ok || found == senderChecks_.end()) continue;
        const TSenderCheck& result = found->second;
        const QString mark = SenderMarkText(result.Verdict);
        const QString reason = DisplayText(result.Reason);
        line.setText(hcSender, mark);
        line.setToolTip(hcSender, reason);
        line.setData(hcSender, Qt::AccessibleTextRole,
                     mark.isEmpty() ? reason : mark + QStringLiteral(": ") + reason);
    }
}

const TSenderCheck* THaupt::SenderCheckOf(int32_t number) const {
    const auto found = senderChecks_.find(number);
    return found == senderChecks_.end() ? nullptr : &found->second;
}

}  // namespace glp
