// Base of every network component: status and work notifications, and the
// process-wide socket stack kept alive while any network component exists.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "net/IdBaseComponent.h"

namespace glp {

class TIdStack;

enum TIdStatus {
    hsResolving,
    hsConnecting,
    hsConnected,
    hsDisconnecting,
    hsDisconnected,
    hsStatusText,
    ftpTransfer,
    ftpReady,
    ftpAborted
};

enum TWorkMode { wmRead, wmWrite };

class TIdComponent;

using TIdStatusEvent =
    std::function<void(TIdComponent* ASender, TIdStatus AStatus, const std::string& AStatusText)>;
using TWorkBeginEvent =
    std::function<void(TIdComponent* Sender, TWorkMode AWorkMode, int32_t AWorkCountMax)>;
using TWorkEvent =
    std::function<void(TIdComponent* Sender, TWorkMode AWorkMode, int32_t AWorkCount)>;
using TWorkEndEvent = std::function<void(TIdComponent* Sender, TWorkMode AWorkMode)>;

// The fixed status text (a format with at most one "%s") of a status.
const std::string& StatusText(TIdStatus status);

class TIdComponent : public TIdBaseComponent {
public:
    // Counts this component as a user of the shared socket stack and creates
    // the stack for the first user.
    TIdComponent();
    // Releases the stack when this was the last user.
    ~TIdComponent() override;

    TIdStatusEvent OnStatus;
    TWorkEvent OnWork;
    TWorkBeginEvent OnWorkBegin;
    TWorkEndEvent OnWorkEnd;

    // Raises OnStatus with the status text formatted with an empty argument
    // (a "%s" disappears). Does nothing, not even formatting, without OnStatus.
    void ReportStatus(TIdStatus status);
    // Same, with the "%s" of the status text replaced by argument.
    void ReportStatus(TIdStatus status, std::string_view argument);

    // Opens a transfer span of the mode; only the outermost begin resets the
    // count and raises OnWorkBegin (nested expected counts are ignored).
    virtual void WorkStarted(TWorkMode mode, int32_t expected);
    // Adds count to the span's total and raises OnWork with the running
    // total; outside any span of the mode nothing is counted or raised.
    virtual void WorkProgressed(TWorkMode mode, int32_t count);
    // Closes a span; OnWorkEnd fires only for the outermost one, before the
    // depth drops. Callers match every WorkStarted with one WorkFinished.
    virtual void WorkFinished(TWorkMode mode);

    int32_t WorkDone(TWorkMode mode) const noexcept { return work_[mode].done; }
    int32_t WorkDepth(TWorkMode mode) const noexcept { return work_[mode].depth; }

    // How many network components exist (guarded by a process-wide lock).
    static int32_t StackUsers();
    // The shared socket stack; present exactly while StackUsers() > 0.
    static TIdStack* SharedStack();

private:
    struct WorkRecord {
        int32_t done = 0;
        int32_t depth = 0;
    };
    WorkRecord work_[2];
};

}  // namespace glp
