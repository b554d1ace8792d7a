// Keeps the window responsive while a socket call blocks the window thread:
// waits run in slices and, between slices, pending window events are
// processed through a hook the application binds.
#pragma once

#include <cstdint>
#include <functional>
#include <thread>

#include "net/IdBaseComponent.h"

namespace glp {

class TIdAntiFreeze : public TIdBaseComponent {
public:
    // Becomes the process-wide anti-freeze; the creating thread is taken as
    // the window thread.
    TIdAntiFreeze();
    // Stops being the process-wide anti-freeze (if it still is).
    ~TIdAntiFreeze() override;

    bool Active = true;
    // true: a pass processes all pending events; false: one pending event.
    bool ApplicationHasPriority = true;
    // Slice length of waits, in ms.
    int32_t IdleTimeOut = 250;
    // true: only idle passes (waits that ended without data) do anything.
    bool OnlyWhenIdle = true;

    // Hooks the application binds: process all pending window events, and
    // process one pending window event (used without ApplicationHasPriority;
    // when unset, ProcessEvents serves instead).
    std::function<void()> ProcessEvents;
    std::function<void()> ProcessOneEvent;

    // The thread that runs the window; passes happen only there.
    std::thread::id WindowThread;

    // The process-wide anti-freeze, or nullptr.
    static TIdAntiFreeze* Instance() noexcept;
    // True when an anti-freeze exists, is Active, and the caller runs on its
    // window thread.
    static bool InUse() noexcept;
    // Slice length of the anti-freeze in use (only meaningful when InUse()).
    static int32_t SliceLength() noexcept;
    // Runs a pass when in use and (idle or !OnlyWhenIdle). Exceptions of the
    // hooks pass through.
    static void DoProcess(bool idle);
};

}  // namespace glp
