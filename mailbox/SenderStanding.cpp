/*
 * Maps a sender check's verdict to a standing, treating every inconclusive outcome like no check
 * at all.
 */
#include "mailbox/SenderStanding.h"

namespace glp {

TSenderStanding SenderStandingOf(const TSenderCheck* check) noexcept {
    if (check == nullptr) return TSenderStanding::NotChecked;
    switch (check->Verdict) {
        case TSenderVerdict::Verified:
            return TSenderStanding::Passed;
        case TSenderVerdict::Failed:
            return TSenderStanding::Failed;
        case TSenderVerdict::None:
        case TSenderVerdict::Unknown:
            break;
    }
    // Also catches a verdict value outside the named cases.
    return TSenderStanding::NotChecked;
}

}  // namespace glp
