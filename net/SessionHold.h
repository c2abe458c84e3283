#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

// What TMailboxSession knows of the session an overview left logged in for a
// deletion in it by number: whether it is still open, what the overview
// learnt of it (its count, whether it pipelines), when a command last went
// out, why it ended, and the release a person's choice sends from another
// thread. Everything but Release and Wake runs on the operation's thread.
class TSessionHold {
public:
    using Clock = std::chrono::steady_clock;

    // The overview ended with the session logged in.
    void Start(int32_t count, bool pipelined);
    // A deletion takes the open session over: nothing is held any more.
    void TakeOver() noexcept;
    // The session ended while held; `cause` in words.
    void End(std::string cause);
    // Why the held session ended before a deletion could use it, once (empty
    // when none was held since the last deletion).
    std::string TakeLostCause();

    bool Open() const noexcept { return IsOpen; }
    int32_t Count() const noexcept { return MessageCount; }
    bool Pipelined() const noexcept { return Pipelines; }
    const std::string& EndCause() const noexcept { return Cause; }

    // A command has gone out in the held session.
    void Touch() noexcept { LastCommand = Clock::now(); }
    Clock::time_point LastCommandAt() const noexcept { return LastCommand; }

    // Waits until Release, a Wake with `cancelled` true, or `due`; whether it
    // was released.
    bool WaitForRelease(Clock::time_point due, const std::function<bool()>& cancelled);
    // Thread-safe, never blocks; also before the wait has started.
    void Release() noexcept;
    // Ends the wait under way so that it looks at `cancelled` again.
    void Wake() noexcept;

private:
    bool IsOpen = false;
    // A hold was made since the last deletion, so its end is news to it.
    bool Made = false;
    int32_t MessageCount = 0;
    bool Pipelines = false;
    std::string Cause;
    Clock::time_point LastCommand;
    std::mutex Mutex;
    std::condition_variable Woken;
    bool Released = false;  // guarded by Mutex
};
