/*
 * Keeps one observer in a slot per thread and calls it for lines of the one connection it was set
 * for, passing over the others.
 */
#include "net/IdLineObserver.h"

namespace glp {
namespace {

struct TObserverSlot {
    const TIdTCPConnection* Connection = nullptr;
    TIdLineObserver Observer;
};

thread_local TObserverSlot slot;

}  // namespace

void SetLineObserver(const TIdTCPConnection& connection, TIdLineObserver observer) {
    // Must come before the move, which may leave observer empty; a null Connection keeps an empty
    // Observer from being called.
    slot.Connection = observer ? &connection : nullptr;
    slot.Observer = std::move(observer);
}

void NotifyLineRead(const TIdTCPConnection& connection, std::string_view bytes, bool ended) {
    if (slot.Connection == &connection) slot.Observer(bytes, ended);
}

}  // namespace glp
