#include "net/IdIOHandler.h"

#include <fcntl.h>
#include <unistd.h>

namespace glp {

void TIdIOHandler::RequestAbandonAll() noexcept {
    abandonAll_.store(true);
    // Only async-signal-safe calls: the byte is never read, so the pipe
    // stays readable and every later poll returns at once too.
    const int wake = abandonAllWake_[1].load();
    if (wake >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake, &byte, 1);
    }
}

void TIdIOHandler::EnableAbandonAll() {
    if (abandonAllWake_[0].load() >= 0) return;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        throw EIdException("Abbruch-Signal kann nicht eingerichtet werden.");
    abandonAllWake_[1].store(ends[1]);
    abandonAllWake_[0].store(ends[0]);
}

}  // namespace glp
