#pragma once

#include <QTimer>

#include "app/SchedulerClock.h"

// The system's wall clock and one single-shot timer of the window's thread.
// The timer is coarse: a wake-up a second late costs nothing, and the system
// may then group it with others.
class TSystemSchedulerClock : public TSchedulerClock {
public:
    TSystemSchedulerClock();

    TTime Now() const override;
    void WakeAfter(std::chrono::milliseconds delay, TWake wake) override;
    void CancelWake() override;

private:
    QTimer Timer;
    TWake Wake;
};
