#pragma once

#include <chrono>
#include <functional>

// What the scheduler of unattended runs asks of time: the wall clock (the
// schedules are times of day and hours since a run) and one wake-up. The
// program uses the system's (TSystemSchedulerClock); a test sets the time
// and fires the wake-up itself, so that no test waits for a schedule.
class TSchedulerClock {
public:
    using TTime = std::chrono::sys_seconds;
    using TWake = std::function<void()>;

    virtual ~TSchedulerClock() = default;

    virtual TTime Now() const = 0;
    // Calls `wake` once, on the thread that asked, after `delay`. A later
    // call replaces the wake-up not yet given: there is only ever one.
    virtual void WakeAfter(std::chrono::milliseconds delay, TWake wake) = 0;
    // Drops the wake-up not yet given.
    virtual void CancelWake() = 0;
};
