/*
 * Translates errno values and getaddrinfo results into one socket error numbering and gives the
 * German text for a number. One constant table serves both directions: SocketErrorFromErrno
 * searches it by errno, SocketErrorText by number. SocketErrorFromResolver picks its number by a
 * switch and goes through the table just for system errors. No state is kept, so the functions can
 * be called from several threads at once.
 */
#include "net/IdStack.h"

#include <netdb.h>

#include <cerrno>

namespace glp {
namespace {

// Fills the errno places a row does not use. A place left out of the initializer would be 0 and
// would match an osError of 0.
constexpr int kNoErrno = -1;

// One socket error: its number, the errno values that mean it (EPIPE: a
// send after the peer or we shut the line down), and its German text.
struct TSocketErrorRow {
    int Code;
    // Up to two errno values share a row: ENFILE and EMFILE both become 10024.
    int Errnos[2];
    const char* Text;
};

// Both searches return the first matching row, so an errno value or number entered twice would
// count at its first place. On Linux EAGAIN equals EWOULDBLOCK and so finds that row. The
// host-not-found row has no errno and is there for its text.
constexpr TSocketErrorRow kSocketErrors[] = {
    {Id_WSAEINTR, {EINTR, kNoErrno}, "Unterbrochener Systemaufruf."},
    {Id_WSAEBADF, {EBADF, kNoErrno}, "Falsche Dateinummer."},
    {Id_WSAEACCES, {EACCES, EPERM}, "Zugriff verweigert."},
    {Id_WSAEFAULT, {EFAULT, kNoErrno}, "Falsche Adresse."},
    {Id_WSAEINVAL, {EINVAL, kNoErrno}, "Ungültiges Argument."},
    {Id_WSAEMFILE, {EMFILE, ENFILE}, "Zu viele geöffnete Dateien."},
    {Id_WSAEWOULDBLOCK, {EWOULDBLOCK, kNoErrno}, "Die Operation würde blockieren. "},
    {Id_WSAEINPROGRESS, {EINPROGRESS, kNoErrno}, "Die Operation wird gerade durchgeführt."},
    {Id_WSAEALREADY, {EALREADY, kNoErrno}, "Die Operation wird bereits durchgeführt."},
    {Id_WSAENOTSOCK, {ENOTSOCK, kNoErrno}, "Socket-Operation auf Nicht-Socket."},
    {Id_WSAEDESTADDRREQ, {EDESTADDRREQ, kNoErrno}, "Zieladresse erforderlich."},
    {Id_WSAEMSGSIZE, {EMSGSIZE, kNoErrno}, "Die Botschaft ist zu lang."},
    {Id_WSAEPROTOTYPE, {EPROTOTYPE, kNoErrno}, "Das Protokoll hat für Socket den falschen Typ."},
    {Id_WSAENOPROTOOPT, {ENOPROTOOPT, kNoErrno}, "Falsche Protokolloption."},
    {Id_WSAEPROTONOSUPPORT, {EPROTONOSUPPORT, kNoErrno}, "Das Protokoll wird nicht unterstützt."},
    {Id_WSAESOCKTNOSUPPORT, {ESOCKTNOSUPPORT, kNoErrno}, "Sockettyp wird nicht unterstützt."},
    {Id_WSAEOPNOTSUPP, {EOPNOTSUPP, kNoErrno}, "Die Operation wird bei Socket nicht unterstützt."},
    {Id_WSAEPFNOSUPPORT, {EPFNOSUPPORT, kNoErrno}, "Die Protokollfamilie wird nicht unterstützt."},
    {Id_WSAEAFNOSUPPORT,
     {EAFNOSUPPORT, kNoErrno},
     "Die Adressfamilie wird von der Protokollfamilie nicht unterstützt."},
    {Id_WSAEADDRINUSE, {EADDRINUSE, kNoErrno}, "Die Adresse ist bereits in Gebrauch."},
    {Id_WSAEADDRNOTAVAIL,
     {EADDRNOTAVAIL, kNoErrno},
     "Die angeforderte Adresse kann nicht zugewiesen werden."},
    {Id_WSAENETDOWN, {ENETDOWN, kNoErrno}, "Das Netzwerk ist ausgefallen."},
    {Id_WSAENETUNREACH, {ENETUNREACH, kNoErrno}, "Das Netzwerk ist nicht erreichbar."},
    {Id_WSAENETRESET,
     {ENETRESET, kNoErrno},
     "Netz hat die Verbindung verloren oder zurückgesetzt."},
    {Id_WSAECONNABORTED,
     {ECONNABORTED, kNoErrno},
     "Die Software hat den Abbruch der Verbindung verursacht."},
    {Id_WSAECONNRESET, {ECONNRESET, kNoErrno}, "Die Verbindung wurde von Peer zurückgesetzt."},
    {Id_WSAENOBUFS, {ENOBUFS, ENOMEM}, "Es ist kein Pufferplatz verfügbar."},
    {Id_WSAEISCONN, {EISCONN, kNoErrno}, "Socket ist bereits verbunden."},
    {Id_WSAENOTCONN, {ENOTCONN, kNoErrno}, "Socket ist nicht verbunden."},
    {Id_WSAESHUTDOWN,
     {EPIPE, ESHUTDOWN},
     "Nach Schließen des Socket kann weder gesendet noch empfangen werden."},
    {Id_WSAETOOMANYREFS,
     {ETOOMANYREFS, kNoErrno},
     "Zu viele Referenzen; keine Verbindungen möglich."},
    {Id_WSAETIMEDOUT, {ETIMEDOUT, kNoErrno}, "Zeitüberschreitung bei Verbindung."},
    {Id_WSAECONNREFUSED, {ECONNREFUSED, kNoErrno}, "Verbindung abgelehnt."},
    {Id_WSAELOOP, {ELOOP, kNoErrno}, "Zu viele Ebenen von symbolischen Links."},
    {Id_WSAENAMETOOLONG, {ENAMETOOLONG, kNoErrno}, "Dateiname ist zu lang."},
    {Id_WSAEHOSTDOWN, {EHOSTDOWN, kNoErrno}, "Der Host ist ausgefallen."},
    {Id_WSAEHOSTUNREACH, {EHOSTUNREACH, kNoErrno}, "Keine Route zum Host."},
    {Id_WSAENOTEMPTY, {ENOTEMPTY, kNoErrno}, "Verzeichnis ist nicht leer"},
    {Id_WSAHOST_NOT_FOUND, {kNoErrno, kNoErrno}, "Host nicht gefunden."},
};

}  // namespace

// The returned pointer is to a string literal or "", so it is not null and the caller must not
// free it.
const char* SocketErrorText(int errorNumber) noexcept {
    for (const TSocketErrorRow& row : kSocketErrors)
        if (row.Code == errorNumber) return row.Text;
    return "";
}

int SocketErrorFromErrno(int osError) noexcept {
    // The test against kNoErrno keeps an osError of -1 from matching the first row with an unused
    // place; it comes back as -1 instead.
    for (const TSocketErrorRow& row : kSocketErrors)
        for (const int value : row.Errnos)
            if (value != kNoErrno && value == osError) return row.Code;
    return osError;
}

// Meant for a failed getaddrinfo: a gaiError of 0 would also end in the default case as 11001.
// osError counts for EAI_SYSTEM alone, so the caller must save errno before another call can
// change it.
int SocketErrorFromResolver(int gaiError, int osError) noexcept {
    switch (gaiError) {
        case EAI_SYSTEM:
            return SocketErrorFromErrno(osError);
        case EAI_MEMORY:
            return Id_WSAENOBUFS;
        case EAI_FAMILY:
            return Id_WSAEAFNOSUPPORT;
        case EAI_SOCKTYPE:
            return Id_WSAESOCKTNOSUPPORT;
        // An unknown service or bad flags come from the arguments of the call, not from the host
        // name, hence "invalid argument".
        case EAI_SERVICE:
        case EAI_BADFLAGS:
            return Id_WSAEINVAL;
        default:
            // EAI_NONAME, EAI_NODATA, EAI_AGAIN, EAI_FAIL, ...: for the user
            // the host could not be found.
            return Id_WSAHOST_NOT_FOUND;
    }
}

}  // namespace glp
