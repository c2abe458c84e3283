/*
 * A watchdog thread sleeps on Wake until the destructor sets Done or the bound passes; only a
 * timeout sets Cancelled and cancels the GCancellable, both under Lock.
 */
#include "platform/keyring/CancelAfter.h"

TCancelAfter::TCancelAfter(std::chrono::milliseconds bound) : Cancellable(g_cancellable_new()) {
    try {
        Watchdog = std::thread([this, bound] { Watch(bound); });
    } catch (...) {
        g_object_unref(Cancellable);
        throw;
    }
}

TCancelAfter::~TCancelAfter() {
    {
        std::lock_guard<std::mutex> guard(Lock);
        Done = true;
    }
    Wake.notify_all();
    Watchdog.join();
    g_object_unref(Cancellable);
}

bool TCancelAfter::Fired() const {
    std::lock_guard<std::mutex> guard(Lock);
    return Cancelled;
}

void TCancelAfter::Watch(std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> guard(Lock);
    // wait_for with a predicate ignores spurious wakeups and returns false only when the bound
    // passed with Done still unset.
    if (!Wake.wait_for(guard, bound, [this] { return Done; })) {
        Cancelled = true;
        g_cancellable_cancel(Cancellable);
    }
}
