/*
 * Runs a dialogue of lines, commands and replies over a socket handler, its own or one set from
 * outside. PullFromSocket puts received bytes into incoming_; AppendLine and ReceiveExact take
 * them out, and GatherReply builds lastReply_ from lines read that way. peerClosed_ and the
 * handler's socket state together tell whether the connection is closed, and NoticeClosure turns
 * that into events and errors. Timeout errors, limits raised through FailLimit and abandoned waits
 * drop the socket, because leftover input would be taken for the next reply. A new dialogue needs
 * PrepareSocketHandler and ResetInput first.
 */
#include "net/IdTCPConnection.h"
#include "net/IdLineObserver.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/SysUtils.h"
#include "net/IdAntiFreeze.h"
#include "net/IdExceptions.h"
#include "net/IdIOHandlerSocket.h"
#include "net/IdStack.h"
#include "net/IdStream.h"

namespace glp {

namespace {

// GatherReply reads until a non-blank line arrives, however many blank
// lines come first.
constexpr int32_t kUnlimitedAttempts = std::numeric_limits<int32_t>::max();

// Closes a read work span on every way out.
bool IsShutdownError(int error) {
    // The numbers for a line already shut down. PullFromSocket forgives them while bytes are still
    // buffered.
    return error == Id_WSAESHUTDOWN || error == Id_WSAECONNABORTED;
}

}  // namespace

TIdTCPConnection::TIdTCPConnection() {
    // Read progress is counted when bytes leave the buffer, not when they arrive, so data received
    // ahead is reported once a reader takes it.
    incoming_.OnDiscarded = [this](TIdSimpleBuffer*, size_t n) {
        WorkProgressed(wmRead, static_cast<int32_t>(n));
    };
}

TIdTCPConnection::~TIdTCPConnection() {
    // Closes a handler set from outside too, so that one must outlive the connection or be taken
    // out with SetIOHandler first.
    if (ioHandler_ != nullptr) ioHandler_->Close();
}

void TIdTCPConnection::SetIOHandler(TIdIOHandler* handler) {
    // Setting the owned handler again keeps it; another one or null closes and frees it. A
    // previous handler from outside is neither closed nor freed here.
    if (ownedHandler_ && handler != ownedHandler_.get()) {
        ownedHandler_->Close();
        ownedHandler_.reset();
    }
    ioHandler_ = handler;
}

void TIdTCPConnection::PrepareSocketHandler() {
    if (ioHandler_ == nullptr) {
        ownedHandler_ = MakeSocketHandler();
        // OnStatus is copied when the handler is made; a later change of the connection's OnStatus
        // does not reach this handler.
        ownedHandler_->OnStatus = OnStatus;
        ioHandler_ = ownedHandler_.get();
    } else if (ioHandler_->IsSocketOpen()) {
        throw EIdAlreadyConnected();
    }
    // An abandon request from before this point must not end the new dialogue.
    ioHandler_->ClearAbandon();
}

std::unique_ptr<TIdIOHandler> TIdTCPConnection::MakeSocketHandler() {
    return std::make_unique<TIdIOHandlerSocket>();
}

void TIdTCPConnection::RequestAbandon() noexcept {
    if (ioHandler_ != nullptr) ioHandler_->RequestAbandon();
}

void TIdTCPConnection::NotifyDisconnected() {
    if (OnDisconnected) OnDisconnected(this);
}

// DropSocket needs the handler, so it runs before the owned one is freed. ioHandler_ is cleared
// before the reset so that it does not point to a freed object. A handler from outside stays set,
// closed.
void TIdTCPConnection::EndConnection() {
    ReportStatus(hsDisconnecting);
    DropSocket();
    if (ownedHandler_) {
        ioHandler_ = nullptr;
        ownedHandler_.reset();
    }
    NotifyDisconnected();
    ReportStatus(hsDisconnected);
}

void TIdTCPConnection::DropSocket() {
    if (ioHandler_ == nullptr) return;
    // Makes later NoticeClosure calls see a closed connection. As the socket is closed here too,
    // they raise no disconnect events for it. Buffered input stays readable.
    peerClosed_ = true;
    ioHandler_->Close();
}

void TIdTCPConnection::ResetInput() {
    incoming_.Clear();
    peerClosed_ = false;
}

// raiseIfClosed raises on a closed connection, but while input is buffered it does so just with
// ignoreBuffered, so that readers can first use up what has arrived. Without a handler nothing
// counts as closed and nothing is raised; callers find that case through IsOpen.
void TIdTCPConnection::NoticeClosure(bool raiseIfClosed, bool ignoreBuffered) {
    bool closed = false;
    if (peerClosed_ || ioHandler_ == nullptr) {
        if (ioHandler_ != nullptr) {
            closed = true;
            // The server's close is reported once: the socket is still open
            // only the first time it is noticed.
            if (ioHandler_->IsSocketOpen()) {
                // The socket is closed before the events run, so a handler that calls IsOpen sees
                // false and does not come back into this branch.
                DropSocket();
                ReportStatus(hsDisconnected);
                NotifyDisconnected();
            }
        }
    } else {
        closed = !ioHandler_->IsSocketOpen();
    }
    if (closed && raiseIfClosed && (incoming_.Size() == 0 || ignoreBuffered))
        throw EIdConnClosedGracefully();
}

bool TIdTCPConnection::IsOpen() {
    // This query can have effects: noticing the server's close here drops the socket and raises
    // the disconnect events.
    NoticeClosure(false, false);
    return ioHandler_ != nullptr && ioHandler_->IsSocketOpen();
}

void TIdTCPConnection::SetCommandDeadline(int32_t seconds) {
    // Zero or a negative number switches the deadline off; MsBeforeDeadline then returns before it
    // looks at deadline_.
    deadlineSeconds_ = seconds > 0 ? seconds : 0;
    deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(deadlineSeconds_);
}

int32_t TIdTCPConnection::MsBeforeDeadline() const {
    if (deadlineSeconds_ == 0) return -1;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now())
            .count();
    // A deadline already passed gives 1, not 0 or less: -1 means no deadline, and a 1 ms wait soon
    // ends in the timeout path.
    return left > 0 ? static_cast<int32_t>(left) : 1;
}

// The shorter of timeout and time left, where a timeout of 0 or less sets no limit of its own.
// With 5000 ms left, 60000 gives 5000 and 0 gives 5000; with no deadline, 0 gives -1.
int32_t TIdTCPConnection::WaitLimit(int32_t timeout) const {
    const int32_t left = MsBeforeDeadline();
    if (left < 0) return timeout > 0 ? timeout : -1;
    return timeout > 0 ? std::min(timeout, left) : left;
}

template <typename TimeoutError>
void TIdTCPConnection::FailWaitRanOut() {
    // Whatever the server sends late would be taken for the reply to the
    // next command: this dialogue cannot go on.
    DropSocket();
    // Tells which limit ended the wait: a passed command deadline goes before the error type the
    // caller asked for.
    if (deadlineSeconds_ != 0 && std::chrono::steady_clock::now() >= deadline_)
        throw EIdCommandTimeout(deadlineSeconds_);
    throw TimeoutError();
}

void TIdTCPConnection::HoldReplyBytes(int64_t& held, size_t n) {
    // held is the caller's running sum for one reply. A sum equal to MaxReplyBytes still passes,
    // and a MaxReplyBytes of 0 or less sets no limit.
    held += static_cast<int64_t>(n);
    if (MaxReplyBytes > 0 && held > MaxReplyBytes) FailLimit(kReplyLimitName, MaxReplyBytes);
}

void TIdTCPConnection::FailLimit(std::string_view limitName, int64_t limit) {
    // The rest of what the server is sending will not be read: the dialogue
    // cannot go on.
    DropSocket();
    throw EIdLimitExceeded(limitName, limit, kBytesUnit);
}

bool TIdTCPConnection::WaitForData(int32_t timeout) {
    try {
        // A wait that runs out returns false with the socket still open; the caller decides
        // whether that is an error.
        return ioHandler_->WaitReadable(timeout);
    } catch (const EIdOperationAbandoned&) {
        DropSocket();
        throw;
    }
}

// Returns the number of bytes added to incoming_, 0 when the connection is closed, or -1 when the
// wait ran out and raiseOnTimeout is false. A timeout of -1 stands for ReadTimeout.
int32_t TIdTCPConnection::PullFromSocket(bool raiseIfClosed, int32_t timeout, bool raiseOnTimeout) {
    if (timeout == -1) timeout = ReadTimeout;
    const int32_t waitLimit = WaitLimit(timeout);

    NoticeClosure(raiseIfClosed, false);
    if (!IsOpen()) {
        if (raiseIfClosed) throw EIdNotConnected();
        return 0;
    }
    int32_t n = 0;
    do {
        if (!WaitForData(waitLimit)) {
            if (raiseOnTimeout) FailWaitRanOut<EIdReadTimeout>();
            return -1;
        }
        const int32_t chunkSize = RecvBufferSize > 0 ? RecvBufferSize : kDefaultBufferSize;
        receiveChunk_.SetSize(static_cast<size_t>(chunkSize));
        n = ioHandler_->Receive(receiveChunk_.WritableMemory(), chunkSize);
        // A receive of 0 bytes is the peer's orderly close; the NoticeClosure below then drops the
        // socket and reports it.
        peerClosed_ = (n == 0);
        if (n == TIdIOHandler::kSocketFailed) {
            const int error = ioHandler_->LastError();
            if (!IsShutdownError(error)) throw EIdSocketError(error);
            n = 0;
            DropSocket();
            // With bytes still buffered the shutdown is passed over and 0 is returned, so that the
            // reader can decide about them.
            if (incoming_.Size() == 0) throw EIdSocketError(error);
        }
        if (n > 0) {
            char* bytes = receiveChunk_.WritableMemory();
            // Clears the top bit of each byte: 0xE4 becomes 0x64, "d".
            if (ASCIIFilter)
                for (int32_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(bytes[i] & 0x7F);
            incoming_.Append(bytes, static_cast<size_t>(n));
        }
        NoticeClosure(raiseIfClosed, false);
    } while (n == 0 && IsOpen());
    return n;
}

std::string TIdTCPConnection::ReceiveLine(int32_t maxLength) {
    std::string line;
    AppendLine(line, maxLength);
    return line;
}

// Appends to line without clearing it, which lets ReceiveLongLine join pieces. A negative
// maxLength means MaxLineLength, and a resulting 0 or less means no limit. lineWasCut_ and
// noLineRead_ describe the latest call, so they must be read before the next one.
void TIdTCPConnection::AppendLine(std::string& line, int32_t maxLength) {
    if (maxLength < 0) maxLength = MaxLineLength;
    const size_t limit = maxLength > 0 ? static_cast<size_t>(maxLength) : 0;
    lineWasCut_ = false;
    noLineRead_ = false;

    size_t scanned = 0;
    size_t pos = 0;  // 1-based position of the LF, 0 while none is buffered
    for (;;) {
        const size_t size = incoming_.Size();
        if (size > scanned) {
            // Only the bytes that arrived since the last search are scanned.
            const char* memory = incoming_.Memory();
            const void* lf = std::memchr(memory + scanned, '\n', size - scanned);
            if (lf != nullptr) pos = static_cast<size_t>(static_cast<const char*>(lf) - memory) + 1;
        }
        scanned = size;

        // Cuts when more than limit bytes come before the LF, or are buffered without one. With
        // limit 6, "abcde" CR LF has pos 7 and passes, as 6 bytes are not over the limit;
        // "abcdefgh" LF gives "abcdef", then "gh". The CR counts towards the limit.
        if (limit != 0 && ((pos > 0 && pos - 1 > limit) || (pos == 0 && size > limit))) {
            if (MaxLineAction == maException) throw EIdReadLnMaxLineLengthExceeded();
            lineWasCut_ = true;
            line.append(incoming_.Memory(), limit);
            // The view points into incoming_, so the observer must be told before Discard.
            NotifyLineRead(*this, std::string_view(incoming_.Memory(), limit), false);
            incoming_.Discard(limit);
            return;
        }
        if (pos > 0) break;

        // A closed connection raises even while a partial line is buffered.
        NoticeClosure(true, true);
        // 0 means the connection closed while a partial line was buffered. Those bytes stay in
        // incoming_ and line is left as it was.
        if (PullFromSocket(true, -1, true) == 0) {
            noLineRead_ = true;
            return;
        }
    }
    size_t length = pos - 1;
    if (length > 0 && incoming_.Memory()[length - 1] == '\r') --length;
    line.append(incoming_.Memory(), length);
    NotifyLineRead(*this, std::string_view(incoming_.Memory(), length), true);
    // pos counts the LF, so the line end goes with the line.
    incoming_.Discard(pos);
}

std::string TIdTCPConnection::ReceiveLongLine(int64_t maxBytes, std::string_view limitName) {
    std::string line;
    ReceiveLongLine(line, maxBytes, limitName);
    return line;
}

void TIdTCPConnection::ReceiveLongLine(std::string& line, int64_t maxBytes,
                                       std::string_view limitName) {
    line.clear();
    const TIdMaxLineAction action = MaxLineAction;
    // Splitting has to be on for the joining to work, whatever the owner set; both ways out put
    // the old action back.
    MaxLineAction = maSplit;
    try {
        AppendLine(line, -1);
        while (LineWasCut()) {
            // Checked after each piece, so line exceeds maxBytes by at most about one piece before
            // the dialogue is ended.
            if (maxBytes > 0 && static_cast<int64_t>(line.size()) > maxBytes)
                FailLimit(limitName, maxBytes);
            // A cut never falls between the CR and the LF of the line end:
            // a line is cut only with the byte after the piece buffered.
            AppendLine(line, kBodyLinePieceBytes);
        }
    } catch (...) {
        MaxLineAction = action;
        throw;
    }
    MaxLineAction = action;
    if (maxBytes > 0 && static_cast<int64_t>(line.size()) > maxBytes)
        FailLimit(limitName, maxBytes);
}

std::string TIdTCPConnection::ReceiveTrimmedLine(int32_t attempts) {
    // Blank lines use up attempts; when all were blank the result is empty.
    for (int32_t i = 0; i < attempts; ++i) {
        std::string line = Trim(ReceiveLine());
        if (!line.empty()) return line;
    }
    return {};
}

template <typename LineSink>
int32_t TIdTCPConnection::CollectLinesInto(std::string_view endLine, bool unstuffDots,
                                           LineSink&& sink) {
    // The span is closed by hand on both ways out: a destructor would end
    // the process if the work handler raised while an error unwinds.
    WorkStarted(wmRead, 0);
    int32_t count = 0;
    try {
        for (;;) {
            std::string line = ReceiveLine();
            // Compared before dots are removed: with "." as the end line, a content line "."
            // arrives as ".." and does not end the block. It then becomes "."; a line ".a" stays
            // as it is.
            if (line == endLine) break;
            if (unstuffDots && line.size() >= 2 && line[0] == '.' && line[1] == '.')
                line.erase(0, 1);
            ++count;
            sink(std::move(line));
        }
    } catch (...) {
        WorkFinished(wmRead);
        throw;
    }
    WorkFinished(wmRead);
    return count;
}

int32_t TIdTCPConnection::CollectLines(TStringList* destination, std::string_view endLine,
                                       bool unstuffDots) {
    // The literal nullptr selects the std::nullptr_t overload; passing destination on would call
    // this same method again without end.
    if (destination == nullptr) return CollectLines(nullptr, endLine, unstuffDots);
    int64_t held = 0;
    return CollectLinesInto(endLine, unstuffDots, [this, destination, &held](std::string&& line) {
        // Counted before the line is stored, so a line that breaks the limit is not added.
        HoldReplyBytes(held, line.size());
        destination->push_back(std::move(line));
    });
}

int32_t TIdTCPConnection::CollectLines(TStream* destination, std::string_view endLine,
                                       bool unstuffDots) {
    if (destination == nullptr) return CollectLines(nullptr, endLine, unstuffDots);
    // Lines go straight to the stream with CR LF put back, and MaxReplyBytes is not applied here.
    return CollectLinesInto(endLine, unstuffDots, [destination](std::string&& line) {
        WriteStreamLine(*destination, line);
    });
}

int32_t TIdTCPConnection::CollectLines(std::nullptr_t, std::string_view endLine, bool unstuffDots) {
    // Reads up to the end line and drops the content, which keeps the dialogue in step; the count
    // is still returned.
    return CollectLinesInto(endLine, unstuffDots, [](std::string&&) {});
}

void TIdTCPConnection::ReceiveExact(void* buffer, int32_t n) {
    if (n <= 0) return;
    const size_t wanted = static_cast<size_t>(n);
    // Bytes beyond n stay buffered for the next reader. If the connection closes first, the error
    // leaves the partial data in incoming_ and buffer untouched.
    while (incoming_.Size() < wanted) {
        PullFromSocket(true, -1, true);
        NoticeClosure(true, true);
    }
    std::memcpy(buffer, incoming_.Memory(), wanted);
    incoming_.Discard(wanted);
}

void TIdTCPConnection::SendBytes(const void* buffer, int32_t n) {
    if (n <= 0) return;
    NoticeClosure(true, true);
    if (!IsOpen()) throw EIdNotConnected();
    const char* bytes = static_cast<const char*>(buffer);
    int32_t sent = 0;
    while (sent < n) {
        bool writable = false;
        try {
            // WaitLimit is asked anew for each wait: ReadTimeout applies to a single wait, the
            // command deadline to the whole send.
            writable = ioHandler_->WaitWritable(WaitLimit(ReadTimeout));
        } catch (const EIdOperationAbandoned&) {
            DropSocket();
            throw;
        }
        if (!writable) FailWaitRanOut<EIdWriteTimeout>();
        const int32_t k = SendOnce(bytes + sent, n - sent);
        if (k == 0) continue;  // no room after all: wait again
        sent += k;
    }
}

int32_t TIdTCPConnection::SendOnce(const char* bytes, int32_t n) {
    const int32_t k = ioHandler_->Send(bytes, n);
    TIdAntiFreeze::DoProcess(false);
    NoticeClosure(true, false);
    if (k == TIdIOHandler::kSocketFailed) {
        const int error = ioHandler_->LastError();
        // A reset by the peer drops the socket as well; after other errors it is left open for the
        // caller.
        if (IsShutdownError(error) || error == Id_WSAECONNRESET) DropSocket();
        throw EIdSocketError(error);
    }
    if (k > 0) WorkProgressed(wmWrite, k);
    return k;
}

// Makes one attempt without waiting for room. The result may be less than n, even 0, and the
// caller has to send the rest.
int32_t TIdTCPConnection::SendBytesNow(const void* buffer, int32_t n) {
    if (n <= 0) return 0;
    NoticeClosure(true, true);
    if (!IsOpen()) throw EIdNotConnected();
    return SendOnce(static_cast<const char*>(buffer), n);
}

void TIdTCPConnection::SendText(const std::string& text) {
    if (text.empty()) return;
    SendBytes(text.data(), static_cast<int32_t>(text.size()));
}

void TIdTCPConnection::SendLine(const std::string& text) {
    // A line break or NUL inside a command (say, in a password) would let the
    // text become a second command on the wire.
    if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        throw EIdException("Ungültiges Zeichen in der Befehlszeile.");
    SendText(text + "\r\n");
}

int16_t TIdTCPConnection::RunCommand(const std::string& line, int16_t allowedCode) {
    TIdReplyCodes codes;
    // -1 leaves the list empty, and VerifyReplyCode accepts any code for an empty list.
    if (allowedCode != -1) codes.push_back(allowedCode);
    return RunCommand(line, codes);
}

int16_t TIdTCPConnection::RunCommand(const std::string& line, const TIdReplyCodes& allowedCodes) {
    SendLine(line);
    return AwaitReply(allowedCodes);
}

int16_t TIdTCPConnection::AwaitReply(const TIdReplyCodes& allowedCodes) {
    GatherReply();
    // A reply whose code is not a number has NumericCode 0 and so fails unless 0 is allowed or the
    // list is empty.
    return VerifyReplyCode(static_cast<int16_t>(lastReply_.NumericCode()), allowedCodes);
}

int16_t TIdTCPConnection::VerifyReplyCode(int16_t code, const TIdReplyCodes& allowedCodes) {
    if (allowedCodes.empty()) return code;
    for (int16_t allowed : allowedCodes)
        if (allowed == code) return code;
    FailWithReply();
    // Not reached, since FailWithReply throws; it gives the function a return on its last path.
    return code;
}

void TIdTCPConnection::FailWithReply() {
    throw EIdProtocolReplyError(lastReply_.NumericCode(), lastReply_.TextWithLineEnds());
}

void TIdTCPConnection::GatherReply() {
    // Multi-line replies: "250-..." lines up to "250 ...".
    constexpr size_t kCodeLength = 3;
    // The lines are trimmed, so a reply code is found at the very start even after leading blanks.
    TStringList lines{ReceiveTrimmedLine(kUnlimitedAttempts)};
    const std::string& first = lines.front();
    if (first.size() > kCodeLength && first[kCodeLength] == '-') {
        // "250-A" gives the marker "250 ": "250-B" goes on and "250 C" ends the reply.
        const std::string endMarker = first.substr(0, kCodeLength) + " ";
        int64_t held = static_cast<int64_t>(first.size());
        for (;;) {
            lines.push_back(ReceiveTrimmedLine(kUnlimitedAttempts));
            HoldReplyBytes(held, lines.back().size());
            const std::string& line = lines.back();
            // The length test ends the reply at a bare "250", which is also what trimming leaves
            // of "250 ".
            if (line.size() < endMarker.size() ||
                SameText(std::string_view(line).substr(0, endMarker.size()), endMarker))
                break;
        }
    }
    // Done once the reply is complete, so an error while reading leaves the previous reply in
    // lastReply_.
    lastReply_.FillFromLines(lines);
}

}  // namespace glp
