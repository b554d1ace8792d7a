#include "net/IdStack.h"

#include <netdb.h>

#include <cerrno>

namespace glp {

const char* SocketErrorText(int errorNumber) noexcept {
    switch (errorNumber) {
        case Id_WSAEINTR:
            return "Unterbrochener Systemaufruf.";
        case Id_WSAEBADF:
            return "Falsche Dateinummer.";
        case Id_WSAEACCES:
            return "Zugriff verweigert.";
        case Id_WSAEFAULT:
            return "Falsche Adresse.";
        case Id_WSAEINVAL:
            return "Ungültiges Argument.";
        case Id_WSAEMFILE:
            return "Zu viele geöffnete Dateien.";
        case Id_WSAEWOULDBLOCK:
            return "Die Operation würde blockieren. ";
        case Id_WSAEINPROGRESS:
            return "Die Operation wird gerade durchgeführt.";
        case Id_WSAEALREADY:
            return "Die Operation wird bereits durchgeführt.";
        case Id_WSAENOTSOCK:
            return "Socket-Operation auf Nicht-Socket.";
        case Id_WSAEDESTADDRREQ:
            return "Zieladresse erforderlich.";
        case Id_WSAEMSGSIZE:
            return "Die Botschaft ist zu lang.";
        case Id_WSAEPROTOTYPE:
            return "Das Protokoll hat für Socket den falschen Typ.";
        case Id_WSAENOPROTOOPT:
            return "Falsche Protokolloption.";
        case Id_WSAEPROTONOSUPPORT:
            return "Das Protokoll wird nicht unterstützt.";
        case Id_WSAESOCKTNOSUPPORT:
            return "Sockettyp wird nicht unterstützt.";
        case Id_WSAEOPNOTSUPP:
            return "Die Operation wird bei Socket nicht unterstützt.";
        case Id_WSAEPFNOSUPPORT:
            return "Die Protokollfamilie wird nicht unterstützt.";
        case Id_WSAEAFNOSUPPORT:
            return "Die Adressfamilie wird von der Protokollfamilie nicht unterstützt.";
        case Id_WSAEADDRINUSE:
            return "Die Adresse ist bereits in Gebrauch.";
        case Id_WSAEADDRNOTAVAIL:
            return "Die angeforderte Adresse kann nicht zugewiesen werden.";
        case Id_WSAENETDOWN:
            return "Das Netzwerk ist ausgefallen.";
        case Id_WSAENETUNREACH:
            return "Das Netzwerk ist nicht erreichbar.";
        case Id_WSAENETRESET:
            return "Netz hat die Verbindung verloren oder zurückgesetzt.";
        case Id_WSAECONNABORTED:
            return "Die Software hat den Abbruch der Verbindung verursacht.";
        case Id_WSAECONNRESET:
            return "Die Verbindung wurde von Peer zurückgesetzt.";
        case Id_WSAENOBUFS:
            return "Es ist kein Pufferplatz verfügbar.";
        case Id_WSAEISCONN:
            return "Socket ist bereits verbunden.";
        case Id_WSAENOTCONN:
            return "Socket ist nicht verbunden.";
        case Id_WSAESHUTDOWN:
            return "Nach Schließen des Socket kann weder gesendet noch empfangen werden.";
        case Id_WSAETOOMANYREFS:
            return "Zu viele Referenzen; keine Verbindungen möglich.";
        case Id_WSAETIMEDOUT:
            return "Zeitüberschreitung bei Verbindung.";
        case Id_WSAECONNREFUSED:
            return "Verbindung abgelehnt.";
        case Id_WSAELOOP:
            return "Zu viele Ebenen von symbolischen Links.";
        case Id_WSAENAMETOOLONG:
            return "Dateiname ist zu lang.";
        case Id_WSAEHOSTDOWN:
            return "Der Host ist ausgefallen.";
        case Id_WSAEHOSTUNREACH:
            return "Keine Route zum Host.";
        case Id_WSAENOTEMPTY:
            return "Verzeichnis ist nicht leer";
        case Id_WSAHOST_NOT_FOUND:
            return "Host nicht gefunden.";
        default:
            return "";
    }
}

int SocketErrorFromErrno(int osError) noexcept {
    switch (osError) {
        case EINTR:
            return Id_WSAEINTR;
        case EBADF:
            return Id_WSAEBADF;
        case EACCES:
        case EPERM:
            return Id_WSAEACCES;
        case EFAULT:
            return Id_WSAEFAULT;
        case EINVAL:
            return Id_WSAEINVAL;
        case EMFILE:
        case ENFILE:
            return Id_WSAEMFILE;
        case EWOULDBLOCK:
            return Id_WSAEWOULDBLOCK;
        case EINPROGRESS:
            return Id_WSAEINPROGRESS;
        case EALREADY:
            return Id_WSAEALREADY;
        case ENOTSOCK:
            return Id_WSAENOTSOCK;
        case EDESTADDRREQ:
            return Id_WSAEDESTADDRREQ;
        case EMSGSIZE:
            return Id_WSAEMSGSIZE;
        case EPROTOTYPE:
            return Id_WSAEPROTOTYPE;
        case ENOPROTOOPT:
            return Id_WSAENOPROTOOPT;
        case EPROTONOSUPPORT:
            return Id_WSAEPROTONOSUPPORT;
        case ESOCKTNOSUPPORT:
            return Id_WSAESOCKTNOSUPPORT;
        case EOPNOTSUPP:
            return Id_WSAEOPNOTSUPP;
        case EPFNOSUPPORT:
            return Id_WSAEPFNOSUPPORT;
        case EAFNOSUPPORT:
            return Id_WSAEAFNOSUPPORT;
        case EADDRINUSE:
            return Id_WSAEADDRINUSE;
        case EADDRNOTAVAIL:
            return Id_WSAEADDRNOTAVAIL;
        case ENETDOWN:
            return Id_WSAENETDOWN;
        case ENETUNREACH:
            return Id_WSAENETUNREACH;
        case ENETRESET:
            return Id_WSAENETRESET;
        case ECONNABORTED:
            return Id_WSAECONNABORTED;
        case ECONNRESET:
            return Id_WSAECONNRESET;
        case ENOBUFS:
        case ENOMEM:
            return Id_WSAENOBUFS;
        case EISCONN:
            return Id_WSAEISCONN;
        case ENOTCONN:
            return Id_WSAENOTCONN;
        // A send after the peer or we shut the line down.
        case EPIPE:
        case ESHUTDOWN:
            return Id_WSAESHUTDOWN;
        case ETOOMANYREFS:
            return Id_WSAETOOMANYREFS;
        case ETIMEDOUT:
            return Id_WSAETIMEDOUT;
        case ECONNREFUSED:
            return Id_WSAECONNREFUSED;
        case ELOOP:
            return Id_WSAELOOP;
        case ENAMETOOLONG:
            return Id_WSAENAMETOOLONG;
        case EHOSTDOWN:
            return Id_WSAEHOSTDOWN;
        case EHOSTUNREACH:
            return Id_WSAEHOSTUNREACH;
        case ENOTEMPTY:
            return Id_WSAENOTEMPTY;
        default:
            return osError;
    }
}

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
