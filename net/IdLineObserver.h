// Lets a check see the lines a connection reads as they arrive, without the
// connection keeping them (a DKIM body hash while reception decodes the
// message). One observer per thread at a time, for one connection.
#pragma once

#include <functional>
#include <string_view>

namespace glp {

class TIdTCPConnection;

// bytes: the line without its line end; a line cut into pieces comes piece
// by piece, ended false but for the last.
using TIdLineObserver = std::function<void(std::string_view bytes, bool ended)>;

// Sets the observer of connection's lines on this thread (an empty one
// clears it).
void SetLineObserver(const TIdTCPConnection& connection, TIdLineObserver observer);

// Called by the connection for each line or piece it reads.
void NotifyLineRead(const TIdTCPConnection& connection, std::string_view bytes, bool ended);

// Sets an observer for as long as it lives.
class TIdLineObserverScope {
public:
    TIdLineObserverScope(const TIdTCPConnection& connection, TIdLineObserver observer)
        : connection_(connection) {
        SetLineObserver(connection_, std::move(observer));
    }
    ~TIdLineObserverScope() { SetLineObserver(connection_, {}); }
    TIdLineObserverScope(const TIdLineObserverScope&) = delete;
    TIdLineObserverScope& operator=(const TIdLineObserverScope&) = delete;

private:
    const TIdTCPConnection& connection_;
};

}  // namespace glp
