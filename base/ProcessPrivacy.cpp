/*
 * Clears the process's dumpable flag through prctl and reports whether that worked.
 */
#include "base/ProcessPrivacy.h"

#include <sys/prctl.h>

namespace glp {

bool KeepMemoryPrivate() noexcept {
    return prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
}

}  // namespace glp
