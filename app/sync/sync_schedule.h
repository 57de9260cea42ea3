#pragma once

#include <QString>

#include <chrono>
#include <optional>

namespace velmora::sync {

struct SyncTiming {
    std::chrono::milliseconds afterChange{5'000};
    std::chrono::milliseconds whileOpen{5 * 60'000};
    std::chrono::milliseconds firstRetry{15'000};
    std::chrono::milliseconds longestRetry{15 * 60'000};
};

// When the next sync is due, and what the user is told about the last ones. Pure: the caller
// gives the times, so a timer and a test drive it alike.
//
// Due at start, a little after each change here, every few minutes while open, and at once
// when asked. After a failure the retries come later and later (a change made meanwhile waits
// for the retry); "Sync now" does not wait. One failure is announced once, however often the
// retries meet it again.
class SyncSchedule {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;
    using Duration = std::chrono::milliseconds;

    using Timing = SyncTiming;

    explicit SyncSchedule(Timing timing = {}) : timing_(timing) {}

    void started(TimePoint now);
    void changedHere(TimePoint now);
    void askedNow(TimePoint now);
    // A sync began: nothing more is due until it ends.
    void began();
    // A sync ended, with the error in words when it failed.
    void ended(TimePoint now, std::optional<QString> error);

    // When the next sync should begin; nothing while one runs.
    std::optional<TimePoint> due() const;
    bool isWorking() const { return working_; }
    int failuresInARow() const { return failures_; }
    // The error the settings show: the last failure's words, until a sync succeeds.
    std::optional<QString> lastError() const { return lastError_; }
    // Whether the last ended sync brought an error the user has not been told of yet. Read once:
    // true for a new error, false for the same error met again by a retry.
    bool takeNewError();

private:
    void dueBy(TimePoint when);

    Timing timing_;
    std::optional<TimePoint> due_;
    bool working_ = false;
    bool changedWhileWorking_ = false;
    int failures_ = 0;
    std::optional<QString> lastError_;
    bool errorIsNew_ = false;
};

}  // namespace velmora::sync
