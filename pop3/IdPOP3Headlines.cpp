// The header listing: every message's header block ("TOP n 0") and size
// ("LIST n"), one command at a time, or pipelined (RFC 2449) when the server
// offers it: the commands of the next messages go out while the replies of
// the earlier ones are read, so a listing costs a few round trips instead of
// one per message.
#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "base/SysUtils.h"
#include "message/IdMessage.h"
#include "net/IdExceptions.h"
#include "pop3/IdPOP3.h"
#include "pop3/PipelineWindow.h"

namespace glp {

namespace {

// The line that ends a POP3 multi-line reply.
constexpr std::string_view kDataEndLine = ".";

// Both command lines of one message.
std::array<std::string, 2> HeadlineCommands(int32_t number) {
    const std::string n = IntToStr(number);
    return {"TOP " + n + " 0", "LIST " + n};
}

void MarkFailed(TIdHeadlineOutcome& outcome, const Exception& e) {
    outcome.Failed = true;
    outcome.Error = e.Message();
}

bool Proceed(const TIdHeadlineEvents& events, int32_t number) {
    return !events.OnBegin || events.OnBegin(number);
}

}  // namespace

void TIdPOP3::FetchHeadlines(const std::vector<int32_t>& numbers, TIdMessage& msg,
                             const TIdHeadlineEvents& events) {
    if (numbers.empty()) return;
    if (PipeliningOffered()) {
        FetchHeadlinesPipelined(numbers, msg, events);
        return;
    }
    for (int32_t n : numbers) {
        if (!Proceed(events, n)) return;
        FetchHeadlineInStep(n, msg, events);
    }
}

void TIdPOP3::FetchHeadlineInStep(int32_t number, TIdMessage& msg,
                                  const TIdHeadlineEvents& events) {
    msg.Reset();
    TIdHeadlineOutcome outcome;
    outcome.Number = number;
    try {
        FetchHeaderOnly(number, msg);
        outcome.HeaderRead = true;
    } catch (const Exception& e) {
        MarkFailed(outcome, e);
    }
    if (outcome.HeaderRead) {
        if (events.OnHeader) events.OnHeader(number, msg);
        try {
            outcome.Size = QueryMessageSize(number);
        } catch (const Exception& e) {
            MarkFailed(outcome, e);
        }
    }
    if (events.OnOutcome) events.OnOutcome(outcome);
}

namespace {

// The connection as the send window's sink.
class TConnectionSink : public TPipelineSink {
public:
    explicit TConnectionSink(TIdPOP3& pop) : pop_(pop) {}
    size_t SendNow(std::string_view bytes) override {
        return static_cast<size_t>(
            pop_.SendBytesNow(bytes.data(), static_cast<int32_t>(bytes.size())));
    }
    void SendAll(std::string_view bytes) override {
        pop_.SendBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    void CommandSent(const std::string& line) override {
        if (pop_.OnCommandSent) pop_.OnCommandSent(line);
    }
    void SendFailed(bool midUnit) override {
        if (midUnit && SocketIsOpen(pop_)) pop_.DropSocket();
    }

    static bool SocketIsOpen(const TIdPOP3& pop) {
        return pop.IOHandler() != nullptr && pop.IOHandler()->IsSocketOpen() && !pop.PeerClosed();
    }

private:
    TIdPOP3& pop_;
};

}  // namespace

// The pipelined dialogue: the window sends the commands of the next
// messages as far as the socket takes them without waiting, so we never sit
// in a send while the server waits for us to read; the replies are read here
// in order. A message's replies are read only once its commands are out
// whole.
void TIdPOP3::FetchHeadlinesPipelined(const std::vector<int32_t>& numbers, TIdMessage& msg,
                                      const TIdHeadlineEvents& events) {
    const size_t count = numbers.size();
    TConnectionSink sink(*this);
    TPipelineWindow window(
        count,
        [&numbers](size_t index) {
            const std::array<std::string, 2> lines = HeadlineCommands(numbers[index]);
            return std::vector<std::string>(lines.begin(), lines.end());
        },
        sink, static_cast<size_t>(kPipelineDepth), kPipelineSendBytes);
    const auto socketIsOpen = [this] { return TConnectionSink::SocketIsOpen(*this); };
    size_t done = 0;  // messages whose replies are all read
    // The rest one command at a time, each message meeting the state the
    // connection is in, as a listing without pipelining would.
    const auto finishInStep = [&](size_t from) {
        done = count;
        for (size_t k = from; k < count; ++k) {
            if (!Proceed(events, numbers[k])) return;
            FetchHeadlineInStep(numbers[k], msg, events);
        }
    };

    try {
        for (size_t i = 0; i < count; ++i) {
            window.Advance(i);
            const int32_t n = numbers[i];
            if (!Proceed(events, n)) {
                // Only messages whose commands reached the socket whole get
                // replies.
                done = window.Queued();
                DrainReplies(window.FinishStarted(i));
                return;
            }
            // Every earlier reply is read, so the server can take the rest of
            // this message's commands: waiting for room is safe here.
            window.SendThrough(i);
            msg.Reset();
            TIdHeadlineOutcome outcome;
            outcome.Number = n;
            if (!window.SentWhole(i)) {
                outcome.Failed = true;
                outcome.Error = window.Failure();
                done = i + 1;
                if (events.OnOutcome) events.OnOutcome(outcome);
                finishInStep(i + 1);
                return;
            }

            bool inStep = true;
            bool replyOK = false;
            try {
                AwaitReply({kPOP3ReplyOK});
                replyOK = true;
                ReadHeaderBlock(msg);
                outcome.HeaderRead = true;
            } catch (const EIdProtocolReplyError& e) {
                MarkFailed(outcome, e);  // a "-ERR": one line, still in step
            } catch (const Exception& e) {
                MarkFailed(outcome, e);
                // Only a header that was read whole and then failed to fill
                // the fields leaves the dialogue in step.
                inStep = replyOK && HeaderBlockEnded();
                if (!inStep && socketIsOpen() && dynamic_cast<const EIdSocketError*>(&e) == nullptr)
                    DropSocket();
            }
            if (outcome.HeaderRead) {
                if (events.OnHeader) events.OnHeader(n, msg);
                try {
                    outcome.Size = ReadSizeReply(n);
                } catch (const EIdProtocolReplyError& e) {
                    MarkFailed(outcome, e);
                } catch (const Exception& e) {
                    MarkFailed(outcome, e);
                    inStep = false;
                    if (socketIsOpen() && dynamic_cast<const EIdSocketError*>(&e) == nullptr)
                        DropSocket();
                }
            } else if (inStep) {
                // "LIST n" went out with "TOP n 0"; its reply is not wanted.
                try {
                    GatherReply();
                } catch (const Exception&) {
                    inStep = false;
                }
            }
            done = i + 1;
            if (events.OnOutcome) events.OnOutcome(outcome);
            if (!inStep) {
                finishInStep(i + 1);
                return;
            }
        }
    } catch (...) {
        // A handler raised with replies still on their way: the dialogue is
        // out of step for whatever command comes next.
        if (window.Queued() > done && socketIsOpen()) DropSocket();
        throw;
    }
}

void TIdPOP3::DrainReplies(size_t messages) {
    // Disconnect was asked for: nothing is read any more.
    if (IOHandler() != nullptr && IOHandler()->AbandonRequested()) {
        DropSocket();
        return;
    }
    int64_t budget = kPipelineDrainBytes;
    const auto skipLine = [this, &budget]() {
        const std::string line = ReceiveLine();
        budget -= static_cast<int64_t>(line.size()) + 2;
        if (budget < 0) throw EIdLimitExceeded(kReplyLimitName, kPipelineDrainBytes, kBytesUnit);
        return line != kDataEndLine;
    };
    try {
        for (size_t k = 0; k < messages; ++k) {
            if (AwaitReply({}) == kPOP3ReplyOK) {
                while (skipLine()) {
                }
            }
            AwaitReply({});
        }
    } catch (const Exception&) {
        // The listing ended as asked; a connection that cannot be read up to
        // the end of what was asked is closed, and the next command says so.
        if (IOHandler() != nullptr && IOHandler()->IsSocketOpen()) DropSocket();
    }
}

}  // namespace glp
