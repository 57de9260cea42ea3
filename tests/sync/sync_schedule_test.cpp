/*
 * Tests SyncSchedule by replaying timed events on a schedule built with the durations 5s, 300s,
 * 15s and 120s. After every step it checks the next due time and whether a new error is waiting to
 * be announced. Each step's time is an offset from t0, and an empty due means nothing is due. A
 * separate test checks that the last failure and the count of failures in a row stay readable
 * until a success clears them.
 */
#include "sync_schedule.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmora::sync {
namespace {

using namespace std::chrono_literals;
using TimePoint = SyncSchedule::TimePoint;

// The clock's epoch. Every step time and every expected due time is measured from it.
const TimePoint t0{};

enum class Event { Start, Change, Ask, Begin, Succeed, Fail };

struct Step {
    std::chrono::seconds at;
    Event event;
    const char* error = nullptr;  // the failure's words, for Fail
    std::optional<std::chrono::seconds> due;  // expected after the step, from t0
    bool announced = false;  // whether the step brings an error to announce
};

struct ScheduleCase {
    const char* name;
    std::vector<Step> steps;
};

class Schedule : public ::testing::TestWithParam<ScheduleCase> {};

TEST_P(Schedule, DueWhenItShouldBeAndEachFailureToldOnce)
{
    // From the traces: a success at 2s is due at 302s, which is 300s after it ended. A change at
    // 10s is due at 15s, and a change at 12s does not move it. A change during a sync at 1s that
    // ends at 3s is due at 8s. Failures retry after 15s, 30s, 60s and 120s, and the next wait is
    // still 120s, so the retry wait stops growing at 120s.
    SyncSchedule schedule({5s, 300s, 15s, 120s});
    int index = 0;
    for (const Step& step : GetParam().steps) {
        SCOPED_TRACE(index++);
        const TimePoint now = t0 + step.at;
        switch (step.event) {
        case Event::Start: schedule.started(now); break;
        case Event::Change: schedule.changedHere(now); break;
        case Event::Ask: schedule.askedNow(now); break;
        // Begin takes no time; only ending a sync, and the other events, carry one.
        case Event::Begin: schedule.began(); break;
        case Event::Succeed: schedule.ended(now, std::nullopt); break;
        case Event::Fail: schedule.ended(now, QString::fromUtf8(step.error)); break;
        }
        EXPECT_EQ(schedule.due(), step.due ? std::optional(t0 + *step.due) : std::nullopt);
        // takeNewError is called after every step, which consumes any pending error. So announced
        // reports what that step alone raised: a repeated offline is not announced, a different
        // error is, and offline after a success is announced again.
        EXPECT_EQ(schedule.takeNewError(), step.announced);
    }
}

const char* const offline = "no connection to the server";

INSTANTIATE_TEST_SUITE_P(
    Cases, Schedule,
    ::testing::Values(
        ScheduleCase{"StartThenEveryFewMinutes",
                     {{0s, Event::Start, nullptr, 0s}, {0s, Event::Begin, nullptr, {}},
                      {2s, Event::Succeed, nullptr, 302s}}},
        ScheduleCase{"ChangesGoSoonAndTogether",
                     {{0s, Event::Begin, nullptr, {}}, {1s, Event::Succeed, nullptr, 301s},
                      {10s, Event::Change, nullptr, 15s}, {12s, Event::Change, nullptr, 15s}}},
        ScheduleCase{"ChangeDuringASyncGoesRightAfterIt",
                     {{0s, Event::Begin, nullptr, {}}, {1s, Event::Change, nullptr, {}},
                      {3s, Event::Succeed, nullptr, 8s}}},
        ScheduleCase{"FailuresBackOffAndAreToldOnce",
                     {{0s, Event::Begin, nullptr, {}}, {0s, Event::Fail, offline, 15s, true},
                      {15s, Event::Begin, nullptr, {}}, {15s, Event::Fail, offline, 45s, false},
                      {45s, Event::Begin, nullptr, {}}, {45s, Event::Fail, offline, 105s, false},
                      {105s, Event::Begin, nullptr, {}}, {105s, Event::Fail, offline, 225s, false},
                      {225s, Event::Begin, nullptr, {}}, {225s, Event::Fail, offline, 345s, false}}},
        ScheduleCase{"ChangeWhileFailingWaitsForTheRetry",
                     {{0s, Event::Begin, nullptr, {}}, {0s, Event::Fail, offline, 15s, true},
                      {1s, Event::Change, nullptr, 15s}}},
        ScheduleCase{"SyncNowDoesNotWaitForTheRetry",
                     {{0s, Event::Begin, nullptr, {}}, {0s, Event::Fail, offline, 15s, true},
                      {3s, Event::Ask, nullptr, 3s}}},
        ScheduleCase{"AnotherErrorIsToldAndSuccessEndsTheStreak",
                     {{0s, Event::Begin, nullptr, {}}, {0s, Event::Fail, offline, 15s, true},
                      {15s, Event::Begin, nullptr, {}}, {15s, Event::Fail, "the server is full", 45s, true},
                      {45s, Event::Begin, nullptr, {}}, {45s, Event::Succeed, nullptr, 345s},
                      {400s, Event::Begin, nullptr, {}}, {400s, Event::Fail, offline, 415s, true}}},
        ScheduleCase{"NothingDueWhileWorkingEvenWhenAsked",
                     {{0s, Event::Begin, nullptr, {}}, {1s, Event::Ask, nullptr, {}}}}),
    [](const ::testing::TestParamInfo<ScheduleCase>& info) { return std::string(info.param.name); });

// A default-constructed schedule still records failures. The error words and the streak count are
// cleared by the next success.
TEST(ScheduleError, KeptForTheSettingsUntilASuccess)
{
    SyncSchedule schedule;
    schedule.began();
    schedule.ended(t0, QStringLiteral("wrong password"));
    EXPECT_EQ(schedule.lastError(), QStringLiteral("wrong password"));
    EXPECT_EQ(schedule.failuresInARow(), 1);
    schedule.began();
    schedule.ended(t0 + 20s, std::nullopt);
    EXPECT_FALSE(schedule.lastError());
    EXPECT_EQ(schedule.failuresInARow(), 0);
}

}  // namespace
}  // namespace velmora::sync
