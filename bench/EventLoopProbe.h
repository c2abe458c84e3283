#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <cstddef>
#include <vector>

// How long a window's event loop is kept waiting: a 1 ms precise timer of the window's thread records the gap
// between two of its ticks, from Start() to Stop(). A gap well above 1 ms is a time the loop could not turn (a
// handler, a batch of rows, or the scheduler handing the processor to another process on a busy machine).
class TEventLoopProbe {
public:
    TEventLoopProbe() {
        Gaps.reserve(400000);
        Ticker.setTimerType(Qt::PreciseTimer);
        Ticker.setInterval(1);
        QObject::connect(&Ticker, &QTimer::timeout, [this] {
            const qint64 now = Clock.nsecsElapsed();
            if (LastTick >= 0) {
                Gaps.push_back(now - LastTick);
            }
            LastTick = now;
        });
    }
    TEventLoopProbe(const TEventLoopProbe&) = delete;
    TEventLoopProbe& operator=(const TEventLoopProbe&) = delete;

    void Start() {
        Clock.start();
        Ticker.start();
    }
    // Stops the timer and sorts the gaps for Percentile() and Longest().
    void Stop() {
        Ticker.stop();
        std::sort(Gaps.begin(), Gaps.end());
    }

    size_t Ticks() const { return Gaps.size(); }
    // The gap at `p` (0 to 1) of the sorted gaps, in milliseconds; 0 without ticks.
    double PercentileMs(double p) const {
        return Gaps.empty()
                   ? 0.0
                   : static_cast<double>(Gaps[static_cast<size_t>(p * static_cast<double>(Gaps.size() - 1))]) / 1e6;
    }
    double LongestMs() const { return Gaps.empty() ? 0.0 : static_cast<double>(Gaps.back()) / 1e6; }

private:
    std::vector<qint64> Gaps;
    QElapsedTimer Clock;
    qint64 LastTick = -1;
    QTimer Ticker;
};
