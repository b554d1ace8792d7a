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

// The pipelined dialogue. Commands are queued in `out` and handed to the
// socket only as far as it takes them without waiting, so we never sit in a
// send while the server waits for us to read. Offsets count every command
// byte ever queued: message i's commands end at ends[i], and the socket has
// taken `sent` bytes. A message's replies are read only once its commands
// are out whole.
void TIdPOP3::FetchHeadlinesPipelined(const std::vector<int32_t>& numbers, TIdMessage& msg,
                                      const TIdHeadlineEvents& events) {
    const size_t count = numbers.size();
    std::vector<int64_t> ends(count, 0);
    std::string out;
    int64_t queued = 0;
    int64_t sent = 0;
    size_t next = 0;  // the first message whose commands are not queued
    size_t done = 0;  // messages whose replies are all read
    bool sending = true;
    std::string sendFailure;
    // Queued command lines not yet told to OnCommandSent, each with the
    // offset where it ends; they are told when a send first includes them.
    std::vector<std::pair<int64_t, std::string>> untold;
    size_t told = 0;

    const auto socketIsOpen = [this] {
        return IOHandler() != nullptr && IOHandler()->IsSocketOpen() && !PeerClosed();
    };
    // Hands the socket what it takes now (wait = false) or, with wait, all
    // bytes up to offset `until`.
    const auto push = [&](bool wait, int64_t until) {
        if (!sending || sent >= until) return;
        for (; told < untold.size() && untold[told].first <= until; ++told)
            OnCommandSent(untold[told].second);
        try {
            const int32_t want = static_cast<int32_t>(until - sent);
            int32_t taken = want;
            if (wait) {
                SendBytes(out.data(), want);
            } else {
                taken = SendBytesNow(out.data(), want);
            }
            out.erase(0, static_cast<size_t>(taken));
            sent += taken;
        } catch (const Exception& e) {
            // The messages whose commands went out whole are still read; the
            // first one that did not reports this failure.
            sending = false;
            sendFailure = e.Message();
            out.clear();
            const bool midCommand = std::find(ends.begin(), ends.end(), sent) == ends.end();
            if (midCommand && socketIsOpen()) DropSocket();
        }
    };
    // The rest one command at a time, each message meeting the state the
    // connection is in, as a listing without pipelining would.
    const auto finishInStep = [&](size_t from) {
        done = next = count;
        for (size_t k = from; k < count; ++k) {
            if (!Proceed(events, numbers[k])) return;
            FetchHeadlineInStep(numbers[k], msg, events);
        }
    };

    try {
        for (size_t i = 0; i < count; ++i) {
            // Refill when half the window is answered: fewer, larger sends.
            if (sending && next < count && next - i <= kPipelineDepth / 2) {
                const int64_t answered = i > 0 ? ends[i - 1] : 0;
                while (next < count && next - i < static_cast<size_t>(kPipelineDepth)) {
                    const std::array<std::string, 2> lines = HeadlineCommands(numbers[next]);
                    const auto size = static_cast<int64_t>(lines[0].size() + lines[1].size() + 4);
                    if (next > i && queued + size - answered > kPipelineSendBytes) break;
                    for (const std::string& line : lines) {
                        out += line;
                        out += "\r\n";
                        queued += static_cast<int64_t>(line.size()) + 2;
                        if (OnCommandSent) untold.emplace_back(queued, line);
                    }
                    ends[next++] = queued;
                }
            }
            push(false, queued);

            const int32_t n = numbers[i];
            if (!Proceed(events, n)) {
                // Only messages whose commands reached the socket whole get
                // replies. A command the socket took in part is finished
                // first, so the server never sees half a line glued to our
                // next command.
                done = next;
                size_t answered = i;
                while (answered < next && ends[answered] <= sent) ++answered;
                if (answered < next && sent > (answered > 0 ? ends[answered - 1] : 0)) {
                    push(true, ends[answered]);
                    if (sent == ends[answered]) ++answered;
                }
                DrainReplies(answered - i);
                return;
            }
            // Every earlier reply is read, so the server can take the rest of
            // this message's commands: waiting for room is safe here.
            push(true, ends[i]);
            msg.Reset();
            TIdHeadlineOutcome outcome;
            outcome.Number = n;
            if (sent < ends[i]) {
                outcome.Failed = true;
                outcome.Error = sendFailure;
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
        if (next > done && socketIsOpen()) DropSocket();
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
