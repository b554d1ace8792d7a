// The buffered, blocking TCP connection: line reading, dot-terminated data,
// exact byte counts, sending, and command/reply exchange.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Classes.h"
#include "base/IdLimits.h"
#include "net/IdBuffer.h"
#include "net/IdComponent.h"
#include "net/IdIOHandler.h"
#include "net/IdRFCReply.h"

namespace glp {

enum TIdMaxLineAction { maException, maSplit };

// Reply codes a command allows; empty = any code.
using TIdReplyCodes = std::vector<int16_t>;

// Longest line accepted by default (bytes before the LF, a CR included).
inline constexpr int32_t kDefaultMaxLineLength = 16384;
// Largest amount asked of one socket read / chunk of a whole-stream send.
inline constexpr int32_t kDefaultBufferSize = 32768;

using TIdNotifyEvent = std::function<void(TIdComponent* Sender)>;

class TIdTCPConnection : public TIdComponent {
public:
    TIdTCPConnection();
    // Drops the socket and frees an owned socket handler.
    ~TIdTCPConnection() override;

    // Settings.
    // ms per wait for data to read or for room to send; 0 = no limit. A
    // read or send that times out leaves the dialogue out of step, so the
    // socket is dropped before EIdReadTimeout / EIdWriteTimeout is raised.
    int32_t ReadTimeout = 0;
    int32_t MaxLineLength = kDefaultMaxLineLength;  // 0 = no limit
    TIdMaxLineAction MaxLineAction = maException;
    int32_t RecvBufferSize = kDefaultBufferSize;
    int32_t SendBufferSize = kDefaultBufferSize;
    bool ASCIIFilter = false;  // clear bit 7 of every received byte
    // Most bytes of one reply held in memory (GatherReply, CollectLines into
    // a list); past it EIdLimitExceeded, the socket dropped.
    int64_t MaxReplyBytes = kDefaultMaxReplyBytes;
    TIdNotifyEvent OnDisconnected;

    // The socket handler in use (nullptr when Idle). SetIOHandler installs a
    // handler the caller keeps owning; an owned handler is freed first.
    TIdIOHandler* IOHandler() const noexcept { return ioHandler_; }
    void SetIOHandler(TIdIOHandler* handler);

    // Orderly disconnect: hsDisconnecting, DropSocket, free an owned handler,
    // NotifyDisconnected, hsDisconnected; also when nothing was open.
    // Not to be called from a window event processed inside a wait of this
    // connection (it frees the handler the wait runs in): use
    // RequestAbandon there and end the connection after the wait unwound.
    virtual void EndConnection();
    // Notices a close by the server first; true when a handler with an open
    // socket is present.
    virtual bool IsOpen();

    // Next line without its line end (LF, and one CR directly before it).
    // maxLength -1 = MaxLineLength, 0 = no limit. An overlong line raises
    // EIdReadLnMaxLineLengthExceeded (maException) or is cut (maSplit,
    // LineWasCut). A close in the middle of a line returns "" with
    // NoLineRead set; reading on a closed connection raises
    // EIdConnClosedGracefully. Also EIdReadTimeout, EIdNotConnected,
    // EIdSocketError, EIdOperationAbandoned.
    virtual std::string ReceiveLine(int32_t maxLength = -1);
    // The next line like ReceiveLine, but a line longer than MaxLineLength
    // is read on in pieces of kBodyLinePieceBytes and joined instead of
    // failing. Past maxBytes (0 = no limit) the socket is dropped and
    // EIdLimitExceeded raised for limitName. For message content, where one
    // long line is no reason to lose the message.
    std::string ReceiveLongLine(int64_t maxBytes, std::string_view limitName);
    // The same into line, whose room is kept: a reader of many lines
    // allocates nothing per line.
    void ReceiveLongLine(std::string& line, int64_t maxBytes, std::string_view limitName);
    // Up to attempts lines, trimmed; the first non-empty one ("" if none).
    std::string ReceiveTrimmedLine(int32_t attempts);

    // Reads lines up to endLine (consumed, not stored or counted), removing
    // the first dot of lines beginning with ".." when unstuffDots is set.
    // Lines go to the list, to the stream (with CR LF) or nowhere. Returns
    // the number of data lines. Runs inside a read work span.
    int32_t CollectLines(TStringList* destination, std::string_view endLine, bool unstuffDots);
    int32_t CollectLines(TStream* destination, std::string_view endLine, bool unstuffDots);
    int32_t CollectLines(std::nullptr_t, std::string_view endLine, bool unstuffDots);

    // Reads exactly n bytes into buffer (nothing for n <= 0).
    void ReceiveExact(void* buffer, int32_t n);

    // Sends n bytes (nothing for n <= 0), waiting for room at most
    // ReadTimeout each time the server reads nothing. Raises
    // EIdNotConnected, EIdSocketError, EIdConnClosedGracefully,
    // EIdWriteTimeout, EIdCommandTimeout, EIdOperationAbandoned.
    void SendBytes(const void* buffer, int32_t n);
    // Sends as much of the n bytes as the socket takes right now, without
    // waiting for room, and returns how many it took (0 when none). For a
    // caller that must go on reading while the server is not reading. Same
    // errors as SendBytes, except the waits' ones.
    int32_t SendBytesNow(const void* buffer, int32_t n);
    virtual void SendText(const std::string& text);
    // Sends text + CR LF. A text containing CR, LF or NUL is refused with
    // EIdException "Ungültiges Zeichen in der Befehlszeile." and nothing is
    // sent, so no text can smuggle in a second command.
    virtual void SendLine(const std::string& text);

    // SendLine(line), then AwaitReply. allowedCode -1 = any code.
    int16_t RunCommand(const std::string& line, int16_t allowedCode = -1);
    virtual int16_t RunCommand(const std::string& line, const TIdReplyCodes& allowedCodes);
    // GatherReply, then VerifyReplyCode of LastReply's NumericCode.
    virtual int16_t AwaitReply(const TIdReplyCodes& allowedCodes);
    // Reads one (possibly multi-line) reply into LastReply, skipping blank
    // lines before it.
    void GatherReply();
    // Returns code when allowed (empty list: always), else FailWithReply.
    virtual int16_t VerifyReplyCode(int16_t code, const TIdReplyCodes& allowedCodes);
    // Raises EIdProtocolReplyError with LastReply's code and text lines.
    virtual void FailWithReply();

    // Reads once from the socket into the input buffer. timeout -1 =
    // ReadTimeout (0 = no limit). Returns the bytes read, 0 when closed
    // (without raiseIfClosed), -1 on a timeout without raiseOnTimeout.
    virtual int32_t PullFromSocket(bool raiseIfClosed, int32_t timeout, bool raiseOnTimeout);
    // Notices a close (reporting a server's close once with hsDisconnected)
    // and raises EIdConnClosedGracefully when closed, raiseIfClosed is set
    // and the input is empty or ignoreBuffered is set.
    virtual void NoticeClosure(bool raiseIfClosed, bool ignoreBuffered);
    // Marks the connection closed and closes the socket; no notifications.
    virtual void DropSocket();
    // Empties the input buffer and clears the closed mark.
    virtual void ResetInput();

    // Every wait from now on ends by seconds from now at the latest: past
    // it the socket is dropped and EIdCommandTimeout raised. seconds <= 0
    // clears the deadline. For a whole command of a caller without windows.
    void SetCommandDeadline(int32_t seconds);
    // ms left before the deadline (at least 1), or -1 without a deadline.
    int32_t MsBeforeDeadline() const;

    // Asks a wait running now (or the next one) to give up: the socket is
    // dropped and EIdOperationAbandoned raised. Callable from a window event
    // processed inside a wait. Cleared by the next StartConnection.
    void RequestAbandon() noexcept;

    TIdRFCReply& LastReply() noexcept { return lastReply_; }
    const TIdRFCReply& LastReply() const noexcept { return lastReply_; }
    const TIdManagedBuffer& Incoming() const noexcept { return incoming_; }
    bool PeerClosed() const noexcept { return peerClosed_; }
    bool LineWasCut() const noexcept { return lineWasCut_; }
    bool NoLineRead() const noexcept { return noLineRead_; }
    bool OwnsSocketHandler() const noexcept { return ownedHandler_ != nullptr; }

protected:
    // Raises OnDisconnected.
    virtual void NotifyDisconnected();
    // Creates the owned socket handler (MakeSocketHandler) if none is set,
    // giving it OnStatus; raises EIdAlreadyConnected when the handler's
    // socket is open.
    void PrepareSocketHandler();
    // The handler a connection makes for itself: the plain socket handler.
    virtual std::unique_ptr<TIdIOHandler> MakeSocketHandler();
    // The wait limit in ms for a wait of timeout ms (< 0 none) under the
    // command deadline; -1 = no limit.
    int32_t WaitLimit(int32_t timeout) const;
    void SetPeerClosed(bool closed) noexcept { peerClosed_ = closed; }

private:
    // ReceiveLine's work: the line (or the piece of it that maxLength
    // allows) is appended to line.
    void AppendLine(std::string& line, int32_t maxLength);
    template <typename LineSink>
    int32_t CollectLinesInto(std::string_view endLine, bool unstuffDots, LineSink&& sink);
    bool WaitForData(int32_t timeout);
    // Drops the socket and raises the error of a wait that ran out: the
    // command deadline's when it has passed, else timeoutError.
    template <typename TimeoutError>
    [[noreturn]] void FailWaitRanOut();
    // Adds n to a reply's held bytes; past MaxReplyBytes drops the socket
    // and raises EIdLimitExceeded.
    void HoldReplyBytes(int64_t& held, size_t n);
    // Drops the socket and raises EIdLimitExceeded for a limit of bytes.
    [[noreturn]] void FailLimit(std::string_view limitName, int64_t limit);
    // One send of the socket handler: the bytes it took (0 = no room now);
    // a failed send raises EIdSocketError, dropping a socket that is gone.
    int32_t SendOnce(const char* bytes, int32_t n);

    TIdIOHandler* ioHandler_ = nullptr;
    std::unique_ptr<TIdIOHandler> ownedHandler_;
    TIdManagedBuffer incoming_;
    TIdSimpleBuffer receiveChunk_;
    TIdRFCReply lastReply_;
    bool peerClosed_ = false;
    bool lineWasCut_ = false;
    bool noLineRead_ = false;
    std::chrono::steady_clock::time_point deadline_{};
    int32_t deadlineSeconds_ = 0;  // 0 = no deadline
};

}  // namespace glp
