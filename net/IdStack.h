// The process-wide socket stack and the socket error numbers and texts.
#pragma once

#include <string>

namespace glp {

// Socket error numbers the connection layer reports (the documented
// numbering; OS error codes are mapped onto it).
enum TIdSocketErrorNumber : int {
    Id_WSAEINTR = 10004,
    Id_WSAEBADF = 10009,
    Id_WSAEACCES = 10013,
    Id_WSAEFAULT = 10014,
    Id_WSAEINVAL = 10022,
    Id_WSAEMFILE = 10024,
    Id_WSAEWOULDBLOCK = 10035,
    Id_WSAEINPROGRESS = 10036,
    Id_WSAEALREADY = 10037,
    Id_WSAENOTSOCK = 10038,
    Id_WSAEDESTADDRREQ = 10039,
    Id_WSAEMSGSIZE = 10040,
    Id_WSAEPROTOTYPE = 10041,
    Id_WSAENOPROTOOPT = 10042,
    Id_WSAEPROTONOSUPPORT = 10043,
    Id_WSAESOCKTNOSUPPORT = 10044,
    Id_WSAEOPNOTSUPP = 10045,
    Id_WSAEPFNOSUPPORT = 10046,
    Id_WSAEAFNOSUPPORT = 10047,
    Id_WSAEADDRINUSE = 10048,
    Id_WSAEADDRNOTAVAIL = 10049,
    Id_WSAENETDOWN = 10050,
    Id_WSAENETUNREACH = 10051,
    Id_WSAENETRESET = 10052,
    Id_WSAECONNABORTED = 10053,
    Id_WSAECONNRESET = 10054,
    Id_WSAENOBUFS = 10055,
    Id_WSAEISCONN = 10056,
    Id_WSAENOTCONN = 10057,
    Id_WSAESHUTDOWN = 10058,
    Id_WSAETOOMANYREFS = 10059,
    Id_WSAETIMEDOUT = 10060,
    Id_WSAECONNREFUSED = 10061,
    Id_WSAELOOP = 10062,
    Id_WSAENAMETOOLONG = 10063,
    Id_WSAEHOSTDOWN = 10064,
    Id_WSAEHOSTUNREACH = 10065,
    Id_WSAENOTEMPTY = 10066,
    Id_WSAHOST_NOT_FOUND = 11001,
};

// The German text of a socket error number, empty for numbers without one.
const char* SocketErrorText(int errorNumber) noexcept;
// Maps an errno value onto the socket error numbering; errno values without
// a counterpart keep their own value (and get no text).
int SocketErrorFromErrno(int osError) noexcept;
// Maps a getaddrinfo result (EAI_...) onto the numbering; every "the name
// cannot be resolved" outcome becomes 11001.
int SocketErrorFromResolver(int gaiError, int osError) noexcept;

// The process-wide socket stack. POSIX sockets need no library start-up,
// so the stack carries no state; it exists so that its lifetime follows the
// network components (first one creates it, last one frees it).
class TIdStack {
public:
    TIdStack() = default;
    TIdStack(const TIdStack&) = delete;
    TIdStack& operator=(const TIdStack&) = delete;
};

}  // namespace glp
