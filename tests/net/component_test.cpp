/*
 * Drives a bare TIdComponent through its status texts, its work counting and the socket stack it
 * shares with other components, without a server. Handlers write what they receive into a local
 * list, and where such a list is compared whole, a missing, extra or misplaced notification fails
 * the test. Work is kept per mode as a nesting depth and a running total: WorkStarted opens a
 * span, WorkProgressed adds to it and WorkFinished closes it. The stack depends on how many
 * components are alive, so its test needs every earlier one to be gone.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "base/IdException.h"
#include "net/IdComponent.h"
#include "net/IdStack.h"
#include "tests/net/NetTestSupport.h"

namespace glp::test {
namespace {

// A missing argument is formatted as empty text, which leaves two blanks in "Host-Name  wird".
// Statuses whose text has no place for an argument drop it, and hsStatusText passes it through
// unchanged.
TEST(StatusNotification, FormatsTheFixedTextWithOrWithoutArgument) {
    TIdComponent component;
    std::vector<StatusRecord> seen;
    component.OnStatus = RecordStatuses(seen);

    component.ReportStatus(hsResolving);
    component.ReportStatus(hsResolving, "mail.example.org");
    component.ReportStatus(hsConnecting, "10.0.0.1");
    component.ReportStatus(hsConnected, "ignored");
    component.ReportStatus(hsDisconnected);
    component.ReportStatus(hsStatusText, "free text");

    EXPECT_THAT(seen, testing::ElementsAre(
                          StatusRecord{hsResolving, "Host-Name  wird aufgelöst."},
                          StatusRecord{hsResolving, "Host-Name mail.example.org wird aufgelöst."},
                          StatusRecord{hsConnecting, "Verbinden mit 10.0.0.1."},
                          StatusRecord{hsConnected, "Verbunden."},
                          StatusRecord{hsDisconnected, "Verbindung aufgehoben."},
                          StatusRecord{hsStatusText, "free text"}));
}

TEST(StatusNotification, WithoutHandlerNothingHappens) {
    TIdComponent component;
    component.ReportStatus(hsDisconnecting);  // must not fail
    SUCCEED();
}

// Writes the three work events as short strings, so that a single comparison covers their order,
// mode and numbers. Modes appear as numbers: 0 for wmRead, 1 for wmWrite.
struct WorkLog {
    std::vector<std::string> events;
    // The handlers keep a pointer to this log, so it must neither move nor go away while the
    // component still reports work.
    void Attach(TIdComponent& c) {
        c.OnWorkBegin = [this](TIdComponent*, TWorkMode m, int32_t max) {
            events.push_back("begin " + std::to_string(m) + " " + std::to_string(max));
        };
        c.OnWork = [this](TIdComponent*, TWorkMode m, int32_t count) {
            events.push_back("work " + std::to_string(m) + " " + std::to_string(count));
        };
        c.OnWorkEnd = [this](TIdComponent*, TWorkMode m) {
            events.push_back("end " + std::to_string(m));
        };
    }
};

// The inner span adds its 50 to the outer 100, giving "work 0 150"; its own begin, with the
// maximum 500, and its end go unreported.
TEST(WorkNotification, NestedSpansReportOnlyTheOutermostWithRunningTotals) {
    TIdComponent component;
    WorkLog log;
    log.Attach(component);

    component.WorkStarted(wmRead, 0);
    component.WorkProgressed(wmRead, 100);
    component.WorkStarted(wmRead, 500);
    component.WorkProgressed(wmRead, 50);
    component.WorkFinished(wmRead);
    EXPECT_EQ(component.WorkDepth(wmRead), 1);
    component.WorkFinished(wmRead);

    EXPECT_THAT(log.events, testing::ElementsAre("begin 0 0", "work 0 100", "work 0 150", "end 0"));
    EXPECT_EQ(component.WorkDepth(wmRead), 0);
    EXPECT_EQ(component.WorkDone(wmRead), 150);  // kept until the next begin
}

TEST(WorkNotification, ProgressOutsideASpanIsNeitherCountedNorReported) {
    TIdComponent component;
    WorkLog log;
    log.Attach(component);
    component.WorkProgressed(wmRead, 10);
    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(component.WorkDone(wmRead), 0);
}

// Adding 32768 to a total 10 below the limit would overflow. The total stops at the limit instead,
// and later progress is still reported with that same value.
TEST(WorkNotification, ATotalPastThe32BitRangeStaysAtItsLargestValue) {
    constexpr int32_t kLargest = std::numeric_limits<int32_t>::max();
    TIdComponent component;
    std::vector<int32_t> seen;
    component.OnWork = [&](TIdComponent*, TWorkMode, int32_t count) { seen.push_back(count); };
    component.WorkStarted(wmRead, 0);
    component.WorkProgressed(wmRead, kLargest - 10);
    component.WorkProgressed(wmRead, 32768);
    component.WorkProgressed(wmRead, 1);
    component.WorkFinished(wmRead);
    EXPECT_THAT(seen, testing::ElementsAre(kLargest - 10, kLargest, kLargest));
    EXPECT_EQ(component.WorkDone(wmRead), kLargest);
}

// The write span opens while the read span is still open, yet it reports its own begin and end and
// starts counting from zero, because depth and total belong to the mode.
TEST(WorkNotification, ReadAndWriteSpansAreCountedSeparately) {
    TIdComponent component;
    WorkLog log;
    log.Attach(component);
    component.WorkStarted(wmRead, 0);
    component.WorkStarted(wmWrite, 7);
    component.WorkProgressed(wmWrite, 3);
    component.WorkFinished(wmWrite);
    component.WorkFinished(wmRead);
    EXPECT_THAT(log.events,
                testing::ElementsAre("begin 0 0", "begin 1 7", "work 1 3", "end 1", "end 0"));
}

// If the depth stayed at 1 after the exception, the next WorkStarted would count as nested and its
// begin would never be reported.
TEST(WorkNotification, EndHandlerThatRaisesStillClosesTheSpan) {
    TIdComponent component;
    component.OnWorkEnd = [](TIdComponent*, TWorkMode) { throw EIdException("handler"); };
    component.WorkStarted(wmRead, 0);
    EXPECT_THROW(component.WorkFinished(wmRead), EIdException);
    EXPECT_EQ(component.WorkDepth(wmRead), 0);
}

// Heap objects let the test choose when each component dies.
TEST(SocketStack, LivesFromTheFirstComponentToTheLast) {
    const int32_t before = TIdComponent::StackUsers();
    // The counts below are absolute, so a leftover component would make them wrong; the assertion
    // stops the test at once.
    ASSERT_EQ(before, 0) << "another component outlived its test";
    EXPECT_EQ(TIdComponent::SharedStack(), nullptr);
    auto first = std::make_unique<TIdComponent>();
    TIdStack* stack = TIdComponent::SharedStack();
    EXPECT_NE(stack, nullptr);
    auto second = std::make_unique<TIdComponent>();
    EXPECT_EQ(TIdComponent::StackUsers(), 2);
    EXPECT_EQ(TIdComponent::SharedStack(), stack);
    // The component that was there first goes first: the stack must depend on the number of users,
    // not on the one that brought it into being.
    first.reset();
    EXPECT_EQ(TIdComponent::SharedStack(), stack);
    second.reset();
    EXPECT_EQ(TIdComponent::SharedStack(), nullptr);
    EXPECT_EQ(TIdComponent::StackUsers(), 0);
}

}  // namespace
}  // namespace glp::test
