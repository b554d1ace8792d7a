// The send window of a pipelined listing against a fake socket: what goes
// out when, within which bounds, and what a stop or a failed send leaves.
#include "pop3/PipelineWindow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "base/SysUtils.h"

namespace glp {
namespace {

using ::testing::ElementsAre;

// Drives the send window with a fake socket that records all bytes, announced lines and failures.
// A test builds a window over numbered units of two commands each, moves it with Advance,
// SendThrough or FinishStarted, and compares the recorded bytes with the text the units should
// produce. Limits on room and a failure point in the fake decide where a send stops, so partial
// and broken units can be placed to the byte.
constexpr size_t kAnyRoom = std::numeric_limits<size_t>::max();

// A socket that takes at most room bytes per send without waiting, and
// fails once failAt bytes have gone out.
class FakeSink : public TPipelineSink {
public:
    size_t room = kAnyRoom;
    // Counts bytes over the whole life of the sink, not per send.
    std::optional<size_t> failAt;
    std::string wire;
    std::vector<std::string> told;
    std::vector<bool> failures;  // midUnit of each SendFailed

    size_t SendNow(std::string_view bytes) override { return Take(bytes, room); }
    // Stands for a send that waits, so room does not apply; the failure point still does.
    void SendAll(std::string_view bytes) override { Take(bytes, kAnyRoom); }
    void CommandSent(const std::string& line) override { told.push_back(line); }
    void SendFailed(bool midUnit) override { failures.push_back(midUnit); }

private:
    size_t Take(std::string_view bytes, size_t most) {
        size_t n = std::min(bytes.size(), most);
        // Reaching failAt exactly succeeds; the first byte beyond it fails. With room and failAt
        // both 21, the first send takes 21 bytes and the next one throws without adding any.
        if (failAt && wire.size() + n > *failAt) {
            // Bytes up to the failure point still reach the wire, as when a connection breaks in
            // the middle of a send.
            wire.append(bytes.substr(0, *failAt - wire.size()));
            throw Exception("Socket-Fehler # 10054");
        }
        wire.append(bytes.substr(0, n));
        return n;
    }
};

// Unit i asks for message i + 1: "TOP n 0" and "LIST n", 17 bytes with
// their line ends for n below 10.
std::vector<std::string> Commands(size_t index) {
    const std::string n = IntToStr(static_cast<int32_t>(index) + 1);
    return {"TOP " + n + " 0", "LIST " + n};
}

// Covers units from up to but not including to: Wire(0, 2) is the text for messages 1 and 2.
std::string Wire(size_t from, size_t to) {
    std::string text;
    for (size_t i = from; i < to; ++i)
        for (const std::string& line : Commands(i)) text += line + "\r\n";
    return text;
}

// "TOP 1 0" is 9 bytes with its line end and "LIST 1" is 8. It holds only for one-digit message
// numbers, so the tables stay at 9 units or fewer.
constexpr int64_t kUnitBytes = 17;

TEST(PipelineWindow, QueuesAndSendsWithinItsBounds) {
    struct Row {
        const char* name;
        size_t units;
        size_t depth;
        int64_t sendBytes;
        size_t room;
        std::vector<size_t> readings;  // Advance(r) for each, in turn
        size_t queued;
        std::string wire;
    };
    // With depth 4, one answered unit leaves 3 ahead, more than half, so nothing is added; after
    // two answers 2 are ahead and the window fills up to 6 queued. A byte bound of 34 holds two
    // units, and each answer frees 17 bytes for one more. A bound of 5 is below a single unit, but
    // the unit being read must go out or its reply would never come.
    const Row rows[] = {
        {"everything fits at once", 3, 128, 4096, kAnyRoom, {0}, 3, Wire(0, 3)},
        {"depth bounds the units ahead", 9, 4, 4096, kAnyRoom, {0}, 4, Wire(0, 4)},
        {"no refill while more than half the depth is ahead",
         9,
         4,
         4096,
         kAnyRoom,
         {0, 1},
         4,
         Wire(0, 4)},
        {"refill once half the depth is answered", 9, 4, 4096, kAnyRoom, {0, 1, 2}, 6, Wire(0, 6)},
        {"bytes bound the units ahead", 9, 128, 2 * kUnitBytes, kAnyRoom, {0}, 2, Wire(0, 2)},
        {"bytes answered make room again", 9, 128, 2 * kUnitBytes, kAnyRoom, {0, 1}, 3, Wire(0, 3)},
        {"the unit being read goes out however long", 3, 128, 5, kAnyRoom, {0}, 1, Wire(0, 1)},
        {"the socket takes what it has room for",
         3,
         128,
         4096,
         20,
         {0},
         3,
         Wire(0, 3).substr(0, 20)},
        {"nothing more past the last unit", 2, 128, 4096, kAnyRoom, {0, 1}, 2, Wire(0, 2)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeSink sink;
        sink.room = row.room;
        TPipelineWindow window(row.units, Commands, sink, row.depth, row.sendBytes);
        // The argument is the index of the unit whose reply is read next, so all units before it
        // count as answered.
        for (const size_t reading : row.readings) window.Advance(reading);
        EXPECT_EQ(window.Queued(), row.queued);
        EXPECT_EQ(sink.wire, row.wire);
        // InFlight counts queued bytes, sent or not: with room for 20 bytes it is still 51 for
        // three units.
        EXPECT_EQ(window.InFlight(row.readings.back()),
                  static_cast<int64_t>(row.queued - row.readings.back()) * kUnitBytes);
        // Every line is told once, before the send that includes it.
        EXPECT_EQ(sink.told.size(), 2 * row.queued);
        EXPECT_TRUE(sink.failures.empty());
    }
}

TEST(PipelineWindow, AUnitTakenInPartIsFinishedBeforeItsReplyIsRead) {
    FakeSink sink;
    // Unit 0 goes out whole and unit 1 with 3 of its 17 bytes.
    sink.room = kUnitBytes + 3;
    TPipelineWindow window(3, Commands, sink, 128, 4096);
    window.Advance(0);
    EXPECT_TRUE(window.SentWhole(0));
    EXPECT_FALSE(window.SentWhole(1));
    // Sends the missing 14 bytes and stops there; unit 2 stays unsent although the socket has room
    // for more.
    window.SendThrough(1);
    EXPECT_TRUE(window.SentWhole(1));
    EXPECT_EQ(sink.wire, Wire(0, 2));
    EXPECT_FALSE(window.SentWhole(2));
}

TEST(PipelineWindow, AStopCountsTheUnitsOutWholeAndCompletesAHalfSentOne) {
    struct Row {
        const char* name;
        size_t room;
        size_t stopAt;
        size_t due;  // units whose replies are due
        std::string wire;
    };
    // Due are the units out whole minus those already read: 3 out with a stop at 1 leaves 2. With
    // 20 bytes out, the second unit is completed, since a cut command would spoil the dialogue,
    // and the third is dropped.
    const Row rows[] = {
        {"all out", kAnyRoom, 0, 3, Wire(0, 3)},
        {"stop after the first was read", kAnyRoom, 1, 2, Wire(0, 3)},
        {"half a unit is completed", kUnitBytes + 3, 0, 2, Wire(0, 2)},
        {"a unit not begun stays unsent", kUnitBytes, 0, 1, Wire(0, 1)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeSink sink;
        sink.room = row.room;
        TPipelineWindow window(3, Commands, sink, 128, 4096);
        window.Advance(0);
        EXPECT_EQ(window.FinishStarted(row.stopAt), row.due);
        EXPECT_EQ(sink.wire, row.wire);
    }
}

TEST(PipelineWindow, AFailedSendStopsTheWindowAndSaysWhetherItBrokeAUnit) {
    struct Row {
        const char* name;
        size_t room;
        size_t failAt;
        bool midUnit;
        size_t sentWhole;
    };
    const Row rows[] = {
        {"before anything went out", kAnyRoom, 0, false, 0},
        {"between two units", kUnitBytes, kUnitBytes, false, 1},
        {"inside a unit", kUnitBytes + 4, kUnitBytes + 4, true, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeSink sink;
        sink.room = row.room;
        sink.failAt = row.failAt;
        TPipelineWindow window(3, Commands, sink, 128, 4096);
        window.Advance(0);
        // With limited room Advance stops exactly at failAt without an error; this call needs more
        // bytes and triggers the failure. In the first row Advance has already failed, and this
        // call must not report it again.
        window.SendThrough(1);
        EXPECT_FALSE(window.Sending());
        // The exception from the sink does not reach the caller; its text is kept here.
        EXPECT_EQ(window.Failure(), "Socket-Fehler # 10054");
        EXPECT_THAT(sink.failures, ElementsAre(row.midUnit));
        for (size_t i = 0; i < 3; ++i) EXPECT_EQ(window.SentWhole(i), i < row.sentWhole) << i;
        // Nothing more is sent or queued.
        const std::string wire = sink.wire;
        // Both calls would send more on a working window. After a failure they return quietly, so
        // a caller can go on reading replies to the units already out.
        window.Advance(1);
        window.SendThrough(2);
        EXPECT_EQ(sink.wire, wire);
        EXPECT_EQ(sink.failures.size(), 1u);
    }
}

}  // namespace
}  // namespace glp
