// The send side of a pipelined dialogue (RFC 2449): which command lines are
// queued, how many of their bytes the socket has taken, and what may go out
// now. It reads no replies: the caller reads them in order and tells the
// window which unit (a message's group of commands) it reads next, and the
// window keeps the command bytes in flight (sent or queued, not yet
// answered) within its bounds, so a server that stops reading until its
// replies are read never makes a send wait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace glp {

// Where the window's bytes go: the connection in a session, a fake in tests.
class TPipelineSink {
public:
    virtual ~TPipelineSink() = default;
    // Hands bytes to the socket as far as it takes them without waiting and
    // returns how many it took. Raises Exception when the send fails.
    virtual size_t SendNow(std::string_view bytes) = 0;
    // Hands all bytes, waiting for room. Raises Exception when the send fails.
    virtual void SendAll(std::string_view bytes) = 0;
    // A command line goes out for the first time (before the send that
    // includes it), for a verbose log.
    virtual void CommandSent(const std::string& line) = 0;
    // A send failed; the window sends nothing more. midUnit: the socket took
    // part of a unit's commands, so the server holds a command we cannot
    // answer for and the connection is out of step.
    virtual void SendFailed(bool midUnit) = 0;
};

class TPipelineWindow {
public:
    // The command lines (without line ends) of unit index.
    using TCommands = std::function<std::vector<std::string>(size_t index)>;

    // Units 0 .. count-1, at most depth of them and sendBytes command bytes
    // ahead of the unit being read (the unit being read always goes out,
    // however long its commands).
    TPipelineWindow(size_t count, TCommands commands, TPipelineSink& sink, size_t depth,
                    int64_t sendBytes);

    // Unit reading is read next: when no more than half the window is left
    // ahead of it, queues further units as the bounds allow (fewer, larger
    // sends), then hands the socket what it takes without waiting.
    void Advance(size_t reading);
    // Sends the rest of unit index's commands, waiting for room: safe once
    // every earlier reply has been read.
    void SendThrough(size_t index);
    // Whether unit index's commands went out whole.
    bool SentWhole(size_t index) const { return index < queued_ && sent_ >= ends_[index]; }
    // Units from reading on whose commands went out whole, after finishing
    // a unit the socket took in part (so the server never sees half a line
    // glued to a later command). For a stop: their replies are due.
    size_t FinishStarted(size_t reading);

    // Units queued so far (in the window or out).
    size_t Queued() const noexcept { return queued_; }
    // Command bytes queued or sent for units from reading on.
    int64_t InFlight(size_t reading) const noexcept;
    // The failure of the send that stopped the window, "" while it sends.
    bool Sending() const noexcept { return sending_; }
    const std::string& Failure() const noexcept { return failure_; }

private:
    // Hands the socket what it takes now (wait false) or, with wait, every
    // byte up to offset until.
    void Push(bool wait, int64_t until);
    int64_t EndBefore(size_t index) const noexcept { return index > 0 ? ends_[index - 1] : 0; }

    size_t count_;
    TCommands commands_;
    TPipelineSink& sink_;
    size_t depth_;
    int64_t sendBytes_;
    // Offsets count every command byte ever queued: unit i's commands end at
    // ends_[i], queuedBytes_ have been queued and the socket took sent_.
    std::vector<int64_t> ends_;
    std::string out_;  // queued bytes the socket has not taken
    int64_t queuedBytes_ = 0;
    int64_t sent_ = 0;
    size_t queued_ = 0;
    bool sending_ = true;
    std::string failure_;
    // Queued lines not yet told to the sink, each with the offset it ends at.
    std::deque<std::pair<int64_t, std::string>> untold_;
};

}  // namespace glp
