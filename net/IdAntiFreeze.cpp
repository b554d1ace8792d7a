/*
 * Keeps one process-wide pointer that the constructor sets and the static calls read, so waiting
 * code needs no reference to the object. DoProcess runs a hook only on the window thread.
 */
#include "net/IdAntiFreeze.h"

#include <atomic>

namespace glp {

namespace {
std::atomic<TIdAntiFreeze*> gInstance{nullptr};
}  // namespace

TIdAntiFreeze::TIdAntiFreeze() : WindowThread(std::this_thread::get_id()) {
    gInstance.store(this);
}

TIdAntiFreeze::~TIdAntiFreeze() {
    TIdAntiFreeze* self = this;
    // Clears the pointer only while it still names this object, so a later instance stays
    // registered when an earlier one is destroyed.
    gInstance.compare_exchange_strong(self, nullptr);
}

TIdAntiFreeze* TIdAntiFreeze::Instance() noexcept {
    return gInstance.load();
}

bool TIdAntiFreeze::InUse() noexcept {
    const TIdAntiFreeze* instance = Instance();
    return instance != nullptr && instance->Active &&
           instance->WindowThread == std::this_thread::get_id();
}

int32_t TIdAntiFreeze::SliceLength() noexcept {
    const TIdAntiFreeze* instance = Instance();
    return instance != nullptr ? instance->IdleTimeOut : 0;
}

void TIdAntiFreeze::DoProcess(bool idle) {
    if (!InUse()) return;
    TIdAntiFreeze* instance = Instance();
    if (!idle && instance->OnlyWhenIdle) return;
    if (!instance->ApplicationHasPriority && instance->ProcessOneEvent) {
        instance->ProcessOneEvent();
    } else if (instance->ProcessEvents) {
        instance->ProcessEvents();
    }
}

}  // namespace glp
