#pragma once

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Cancels the GLib calls made with Get() once the bound has passed, unless it
// is destroyed first; Fired() tells afterwards whether it did. libsecret's
// blocking calls give up at the cancellation (dismissing a prompt they wait
// on), so no call outlives the bound by much, whatever the service does. A
// thread of its own waits for the bound: the blocking call runs a main loop
// of its own that no timer of the caller's would reach. Throws only what
// starting a thread throws.
class TCancelAfter {
public:
    explicit TCancelAfter(std::chrono::milliseconds bound);
    ~TCancelAfter();

    TCancelAfter(const TCancelAfter&) = delete;
    TCancelAfter& operator=(const TCancelAfter&) = delete;

    GCancellable* Get() const { return Cancellable; }
    bool Fired() const;

private:
    void Watch(std::chrono::milliseconds bound);

    GCancellable* Cancellable;
    mutable std::mutex Lock;
    std::condition_variable Wake;
    bool Done = false;
    bool Cancelled = false;
    std::thread Watchdog;  // last: started once everything it reads is set up
};
