#include "net/IdComponent.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>

#include "base/SysUtils.h"
#include "net/IdStack.h"

namespace glp {

namespace {

// Indexed by TIdStatus; fixed for the whole run.
const std::string kStatusTexts[] = {
    "Host-Name %s wird aufgelöst.",
    "Verbinden mit %s.",
    "Verbunden.",
    "Verbindung wird getrennt.",
    "Verbindung aufgehoben.",
    "%s",
    "%s",
    "%s",
    "%s",
};

// Guards the user count and the shared stack: components may be created and
// destroyed on any thread.
std::mutex& StackLock() {
    static std::mutex lock;
    return lock;
}
int32_t gStackUsers = 0;
std::unique_ptr<TIdStack> gSharedStack;

}  // namespace

const std::string& StatusText(TIdStatus status) {
    return kStatusTexts[status];
}

TIdComponent::TIdComponent() {
    std::lock_guard<std::mutex> guard(StackLock());
    const int32_t before = gStackUsers++;
    if (before == 0) gSharedStack = std::make_unique<TIdStack>();
}

TIdComponent::~TIdComponent() {
    std::lock_guard<std::mutex> guard(StackLock());
    const int32_t before = gStackUsers--;
    if (before == 1) gSharedStack.reset();
}

int32_t TIdComponent::StackUsers() {
    std::lock_guard<std::mutex> guard(StackLock());
    return gStackUsers;
}

TIdStack* TIdComponent::SharedStack() {
    std::lock_guard<std::mutex> guard(StackLock());
    return gSharedStack.get();
}

void TIdComponent::ReportStatus(TIdStatus status) {
    ReportStatus(status, std::string_view());
}

void TIdComponent::ReportStatus(TIdStatus status, std::string_view argument) {
    if (!OnStatus) return;
    OnStatus(this, status, FormatS(StatusText(status), argument));
}

void TIdComponent::WorkStarted(TWorkMode mode, int32_t expected) {
    WorkRecord& record = work_[mode];
    ++record.depth;
    if (record.depth == 1) {
        record.done = 0;
        if (OnWorkBegin) OnWorkBegin(this, mode, expected);
    }
}

void TIdComponent::WorkProgressed(TWorkMode mode, int32_t count) {
    WorkRecord& record = work_[mode];
    if (record.depth < 1) return;
    // The running total is a 32-bit count: a transfer past its range stays
    // at the largest value instead of overflowing.
    const int64_t done = int64_t{record.done} + count;
    record.done = static_cast<int32_t>(std::clamp<int64_t>(
        done, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    if (OnWork) OnWork(this, mode, record.done);
}

void TIdComponent::WorkFinished(TWorkMode mode) {
    WorkRecord& record = work_[mode];
    if (record.depth == 1 && OnWorkEnd) {
        // The depth drops even when the handler raises.
        struct DepthDrop {
            WorkRecord& r;
            ~DepthDrop() { --r.depth; }
        } drop{record};
        OnWorkEnd(this, mode);
        return;
    }
    --record.depth;
}

}  // namespace glp
