/*
 * Builds the socket error message from its number and text.
 */
#include "net/IdExceptions.h"

#include "base/SysUtils.h"
#include "net/IdStack.h"

namespace glp {

namespace {
std::string SocketErrorMessage(int errorCode) {
    // FormatD fills in the number first, leaving %s for FormatS.
    return FormatS(FormatD("Socket-Fehler # %d\r\n%s", errorCode), SocketErrorText(errorCode));
}
}  // namespace

EIdSocketError::EIdSocketError(int errorCode)
    : EIdException(SocketErrorMessage(errorCode)), ErrorCode(errorCode) {}

}  // namespace glp
