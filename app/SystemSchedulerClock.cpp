/*
 * Gives the scheduler whole-second wall-clock time and at most one pending wake-up, where each
 * WakeAfter replaces the previous callback and restarts the timer.
 */
#include "app/SystemSchedulerClock.h"

#include <utility>

TSystemSchedulerClock::TSystemSchedulerClock() {
    Timer.setSingleShot(true);
    Timer.setTimerType(Qt::VeryCoarseTimer);
    QObject::connect(&Timer, &QTimer::timeout, [this] {
        // Taken first: the wake-up may ask for the next one.
        const TWake wake = std::exchange(Wake, nullptr);
        if (wake) {
            wake();
        }
    });
}

TSchedulerClock::TTime TSystemSchedulerClock::Now() const {
    // Floored to whole seconds, so two calls in the same second return equal times.
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

void TSystemSchedulerClock::WakeAfter(std::chrono::milliseconds delay, TWake wake) {
    Wake = std::move(wake);
    Timer.start(delay);
}

void TSystemSchedulerClock::CancelWake() {
    Timer.stop();
    Wake = nullptr;
}
