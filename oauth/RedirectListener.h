// The loopback listener that receives the browser's redirect after the
// user authorized (RFC 8252, 7.3): http://127.0.0.1:<random port>/, one
// redirect, then it is done. Only this machine can reach it, but any local
// process can: connections are served side by side without waiting on any
// one of them, and a request that is not the matching redirect is answered
// and passed over.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace glp {

// A request larger than this is refused: a redirect is one short line and
// a few headers; more is someone else talking to the port.
inline constexpr size_t kMaxRedirectRequestBytes = 16 * 1024;
// How long one connection may take to send its request: a browser that
// opened a connection ahead and sends nothing must not hold a place.
inline constexpr int32_t kRedirectRequestTimeoutMs = 5000;
// Connections served at once; a new one beyond them takes the place of the
// oldest, so idle connections cannot keep the browser's out.
inline constexpr size_t kMaxRedirectConnections = 32;

inline constexpr const char* kOAuthListenerFailed =
    "OAuth2: Kann auf 127.0.0.1 nicht auf die Weiterleitung warten";
inline constexpr const char* kOAuthRedirectTimeout =
    "OAuth2: Zeitüberschreitung beim Warten auf die Autorisierung im Browser";
inline constexpr const char* kOAuthAbandoned = "OAuth2: Anmeldung abgebrochen";

// What the head of a request (untrusted, up to its blank line) asks for.
struct TRedirectRequest {
    enum class TKind {
        Malformed,  // not "GET <target> <version>"
        NoQuery,    // a GET without a query (a favicon, the bare page)
        Redirect    // a GET with a query: Target may be the redirect
    };
    TKind Kind = TKind::Malformed;
    std::string Target;
};
TRedirectRequest ParseRedirectRequest(std::string_view head);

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

    // The descriptors to wait on (poll) for ServeReady: the listening socket
    // and every connection still being read; appended to waits.
    void AddWaits(std::vector<pollfd>& waits) const;
    // Milliseconds until the oldest connection's time is up (-1: none open),
    // the longest a wait for ServeReady should take.
    int NextExpiryMs() const;

    // Serves whatever is ready, never waiting: accepts waiting connections,
    // reads what they sent, drops those past kMaxRedirectRequestBytes or
    // kRedirectRequestTimeoutMs. A request is answered as soon as its head is
    // read: the redirect with expectedState with "You can close this tab"
    // and its code returned; one whose state is another (another local
    // process, an old tab), and any other request, with an error page, and
    // passed over. A redirect with expectedState that carries an error (the
    // user denied) or no code raises CodeFromRedirect's EOAuthError.
    std::optional<std::string> ServeReady(const std::string& expectedState);

    // Serves connections until the redirect came, at most timeoutMs (<= 0:
    // no limit). keepWaiting, when set, is asked about every 200 ms; false
    // abandons the wait with EOAuthError kOAuthAbandoned. Raises EOAuthError
    // kOAuthRedirectTimeout when the time is up, and what ServeReady raises.
    std::string AwaitCode(const std::string& expectedState, int32_t timeoutMs,
                          const std::function<bool()>& keepWaiting = {});

private:
    struct TConnection {
        int Fd;
        std::string Head;
        std::chrono::steady_clock::time_point Deadline;
    };
    void AcceptWaiting();
    // Reads what connection sent; true when it is done with (answered,
    // dropped), false while its head is still coming. The redirect's code
    // goes to code.
    bool Serve(TConnection& connection, const std::string& expectedState,
               std::optional<std::string>& code);

    int fd_ = -1;
    uint16_t port_ = 0;
    std::vector<TConnection> connections_;
};

}  // namespace glp
