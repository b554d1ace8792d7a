/*
 * Feeds command lines to a sink ahead of the replies, tracking everything by running byte offsets.
 * Advance queues whole units and offers the bytes without waiting, while SendThrough and
 * FinishStarted wait for room; all three send through Push. A failed send is not thrown on to the
 * caller: it stops the window for good, so callers look at SentWhole or Sending afterwards.
 */
#include "pop3/PipelineWindow.h"

#include <algorithm>

#include "base/SysUtils.h"

namespace glp {

TPipelineWindow::TPipelineWindow(size_t count, TCommands commands, TPipelineSink& sink,
                                 size_t depth, int64_t sendBytes)
    : count_(count),
      commands_(std::move(commands)),
      sink_(sink),
      depth_(depth),
      sendBytes_(sendBytes),
      ends_(count, 0) {}

int64_t TPipelineWindow::InFlight(size_t reading) const noexcept {
    // Units not yet queued still have 0 in ends_, hence the cap. With ends 10, 20, 30 and reading
    // 1, 20 bytes are in flight.
    return queuedBytes_ - EndBefore(std::min(reading, queued_));
}

void TPipelineWindow::Advance(size_t reading) {
    // With depth 8, refilling starts at 4 units left and goes up to 8. reading must not pass
    // queued_, or the unsigned difference wraps and nothing is queued.
    if (sending_ && queued_ < count_ && queued_ - reading <= depth_ / 2) {
        while (queued_ < count_ && queued_ - reading < depth_) {
            const std::vector<std::string> lines = commands_(queued_);
            int64_t size = 0;
            for (const std::string& line : lines) size += static_cast<int64_t>(line.size()) + 2;
            // The unit being read is exempt, since an oversized one would otherwise never go out.
            // A unit held back here is requested from commands_ again later.
            if (queued_ > reading && InFlight(reading) + size > sendBytes_) break;
            for (const std::string& line : lines) {
                out_ += line;
                out_ += "\r\n";
                queuedBytes_ += static_cast<int64_t>(line.size()) + 2;
                untold_.emplace_back(queuedBytes_, line);
            }
            ends_[queued_++] = queuedBytes_;
        }
    }
    Push(false, queuedBytes_);
}

void TPipelineWindow::SendThrough(size_t index) {
    if (index < queued_) Push(true, ends_[index]);
}

size_t TPipelineWindow::FinishStarted(size_t reading) {
    size_t whole = reading;
    while (whole < queued_ && SentWhole(whole)) ++whole;
    // With ends 10, 20, 30 and 14 bytes sent, unit 1 is partly out: its last 6 bytes follow, and
    // it counts only if that send succeeded.
    if (whole < queued_ && sent_ > EndBefore(whole)) {
        Push(true, ends_[whole]);
        if (SentWhole(whole)) ++whole;
    }
    return whole - reading;
}

void TPipelineWindow::Push(bool wait, int64_t until) {
    if (!sending_ || sent_ >= until) return;
    while (!untold_.empty() && untold_.front().first <= until) {
        sink_.CommandSent(untold_.front().second);
        untold_.pop_front();
    }
    try {
        const auto want = static_cast<size_t>(until - sent_);
        size_t taken = want;
        if (wait) {
            sink_.SendAll(std::string_view(out_).substr(0, want));
        } else {
            taken = std::min(sink_.SendNow(std::string_view(out_).substr(0, want)), want);
        }
        out_.erase(0, taken);
        sent_ += static_cast<int64_t>(taken);
    } catch (const Exception& e) {
        // The units whose commands went out whole are still read; the first
        // one that did not reports this failure.
        sending_ = false;
        failure_ = e.Message();
        out_.clear();
        const bool atBoundary =
            sent_ == 0 || std::find(ends_.begin(), ends_.begin() + static_cast<ptrdiff_t>(queued_),
                                    sent_) != ends_.begin() + static_cast<ptrdiff_t>(queued_);
        sink_.SendFailed(!atBoundary);
    }
}

}  // namespace glp
