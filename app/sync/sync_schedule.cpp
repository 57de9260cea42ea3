/*
 * Turns start, local changes, requests and the end of each sync into one next due time, with
 * doubling waits after failures; began() and ended() must bracket every sync for working_ and the
 * flags to stay right.
 */
#include "sync_schedule.h"

#include <algorithm>

namespace velmora::sync {

// Keeps the earlier of the two times, so a later time never postpones a sync already due sooner.
void SyncSchedule::dueBy(TimePoint when)
{
    due_ = due_ ? std::min(*due_, when) : when;
}

void SyncSchedule::started(TimePoint now)
{
    dueBy(now);
}

void SyncSchedule::changedHere(TimePoint now)
{
    if (working_) {
        changedWhileWorking_ = true;
        return;
    }
    // While the server is failing, the change goes with the next retry.
    if (failures_ > 0 && due_)
        return;
    dueBy(now + timing_.afterChange);
}

void SyncSchedule::askedNow(TimePoint now)
{
    if (!working_)
        due_ = now;
}

void SyncSchedule::began()
{
    working_ = true;
    due_.reset();
}

void SyncSchedule::ended(TimePoint now, std::optional<QString> error)
{
    working_ = false;
    if (!error) {
        failures_ = 0;
        lastError_.reset();
        errorIsNew_ = false;
        due_ = now + timing_.whileOpen;
        if (changedWhileWorking_)
            dueBy(now + timing_.afterChange);
        changedWhileWorking_ = false;
        return;
    }
    ++failures_;
    errorIsNew_ = errorIsNew_ || lastError_ != error;
    lastError_ = std::move(error);
    // firstRetry, twice that, four times, ... up to longestRetry.
    Duration wait = timing_.firstRetry;
    // The loop stops once wait reaches longestRetry: with firstRetry 15 s, the third failure in a
    // row waits 60 s, and the seventh would reach 960 s and is held to 900 s.
    for (int i = 1; i < failures_ && wait < timing_.longestRetry; ++i)
        wait *= 2;
    due_ = now + std::min(wait, timing_.longestRetry);
    changedWhileWorking_ = false;
}

std::optional<SyncSchedule::TimePoint> SyncSchedule::due() const
{
    return working_ ? std::nullopt : due_;
}

bool SyncSchedule::takeNewError()
{
    return std::exchange(errorIsNew_, false);
}

}  // namespace velmora::sync
