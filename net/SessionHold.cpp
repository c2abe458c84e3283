#include "net/SessionHold.h"

#include <utility>

void TSessionHold::Start(int32_t count, bool pipelined) {
    IsOpen = Made = true;
    MessageCount = count;
    Pipelines = pipelined;
    Cause.clear();
    Touch();
}

void TSessionHold::TakeOver() noexcept {
    IsOpen = false;
    Made = false;
}

void TSessionHold::End(std::string cause) {
    IsOpen = false;
    Cause = std::move(cause);
}

std::string TSessionHold::TakeLostCause() {
    std::string cause = Made ? Cause : std::string();
    Made = false;
    return cause;
}

bool TSessionHold::WaitForRelease(Clock::time_point due, const std::function<bool()>& cancelled) {
    std::unique_lock<std::mutex> lock(Mutex);
    Woken.wait_until(lock, due, [this, &cancelled] { return Released || cancelled(); });
    return Released;
}

void TSessionHold::Release() noexcept {
    {
        const std::lock_guard<std::mutex> lock(Mutex);
        Released = true;
    }
    Woken.notify_all();
}

void TSessionHold::Wake() noexcept {
    // Taken and let go, so that a wait between its test of the flags and its
    // sleep cannot miss the wake-up.
    { const std::lock_guard<std::mutex> lock(Mutex); }
    Woken.notify_all();
}
