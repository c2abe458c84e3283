#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <ctime>
#include <cstddef>
#include <vector>

// How long a window's event loop is kept waiting: a 1 ms precise timer of the window's thread records the gap
// between two of its ticks, from Start() to Stop(). A gap well above 1 ms is a time the loop could not turn (a
// handler, a batch of rows, or the scheduler handing the processor to another process on a busy machine).
// The processor time the thread itself spent within each gap tells those apart: LongestCpuMs() is the most the
// window's own work held the loop in one go, whatever else ran on the machine.
class TEventLoopProbe {
public:
    TEventLoopProbe() {
        Gaps.reserve(400000);
        CpuGaps.reserve(400000);
        Ticker.setTimerType(Qt::PreciseTimer);
        Ticker.setInterval(1);
        QObject::connect(&Ticker, &QTimer::timeout, [this] {
            const qint64 now = Clock.nsecsElapsed();
            const qint64 cpuNow = ThreadCpuNs();
            if (LastTick >= 0) {
                Gaps.push_back(now - LastTick);
                CpuGaps.push_back(cpuNow - LastCpu);
            }
            LastTick = now;
            LastCpu = cpuNow;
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
        std::sort(CpuGaps.begin(), CpuGaps.end());
    }

    size_t Ticks() const { return Gaps.size(); }
    // The gap at `p` (0 to 1) of the sorted gaps, in milliseconds; 0 without ticks.
    double PercentileMs(double p) const {
        return Gaps.empty()
                   ? 0.0
                   : static_cast<double>(Gaps[static_cast<size_t>(p * static_cast<double>(Gaps.size() - 1))]) / 1e6;
    }
    double LongestMs() const { return Gaps.empty() ? 0.0 : static_cast<double>(Gaps.back()) / 1e6; }
    // The most processor time the thread spent between two ticks, in milliseconds.
    double LongestCpuMs() const { return CpuGaps.empty() ? 0.0 : static_cast<double>(CpuGaps.back()) / 1e6; }

private:
    static qint64 ThreadCpuNs() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<qint64>(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

    std::vector<qint64> Gaps;
    std::vector<qint64> CpuGaps;
    QElapsedTimer Clock;
    qint64 LastTick = -1;
    qint64 LastCpu = 0;
    QTimer Ticker;
};
