#pragma once

// Values shared by every layer of the connection code.

#include <chrono>
#include <climits>

// A time-out value meaning "wait without limit".
constexpr int NoTimeLimit = -2;

// Whole milliseconds left until `deadline`, never negative, rounded up so that
// a wait given them never ends before the deadline.
inline int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
        return 0;
    }
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}
