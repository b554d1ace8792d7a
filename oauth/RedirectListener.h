// The loopback listener that receives the browser's redirect after the
// user authorized (RFC 8252, 7.3): http://127.0.0.1:<random port>/, one
// redirect, then it is done. Only this machine can reach it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace glp {

// A request larger than this is refused: a redirect is one short line and
// a few headers; more is someone else talking to the port.
inline constexpr size_t kMaxRedirectRequestBytes = 16 * 1024;
// How long one connection may take to send its request: a browser that
// opened a connection ahead and sends nothing must not hold the listener.
inline constexpr int32_t kRedirectRequestTimeoutMs = 5000;

inline constexpr const char* kOAuthListenerFailed =
    "OAuth2: Kann auf 127.0.0.1 nicht auf die Weiterleitung warten";
inline constexpr const char* kOAuthRedirectTimeout =
    "OAuth2: Zeitüberschreitung beim Warten auf die Autorisierung im Browser";
inline constexpr const char* kOAuthAbandoned = "OAuth2: Anmeldung abgebrochen";

class TRedirectListener {
public:
    // Listens on 127.0.0.1 on a port the system picks. Raises EOAuthError.
    TRedirectListener();
    ~TRedirectListener();
    TRedirectListener(const TRedirectListener&) = delete;
    TRedirectListener& operator=(const TRedirectListener&) = delete;

    uint16_t Port() const noexcept { return port_; }
    // "http://127.0.0.1:<port>/", the redirect_uri of the request.
    std::string RedirectUri() const;
    // The listening socket, to wait on beside other things (poll, a
    // QSocketNotifier); readable when a browser connects.
    int Fd() const noexcept { return fd_; }

    // Accepts one waiting connection and reads its request (bounded by
    // kMaxRedirectRequestBytes and kRedirectRequestTimeoutMs). A request
    // with a query is the redirect: it is answered with "You can close this
    // tab" and its code returned, or answered with an error page and
    // CodeFromRedirect's EOAuthError raised (wrong state, denied). Any
    // other request (a favicon, a silent or oversized connection) is
    // answered or dropped and gives nothing.
    std::optional<std::string> ServeOne(const std::string& expectedState);

    // Serves connections until the redirect came, at most timeoutMs (<= 0:
    // no limit). keepWaiting, when set, is asked about every 200 ms; false
    // abandons the wait with EOAuthError kOAuthAbandoned. Raises EOAuthError
    // kOAuthRedirectTimeout when the time is up.
    std::string AwaitCode(const std::string& expectedState, int32_t timeoutMs,
                          const std::function<bool()>& keepWaiting = {});

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

}  // namespace glp
