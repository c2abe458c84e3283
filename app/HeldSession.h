#pragma once

#include <memory>
#include <thread>

#include "net/MailboxSession.h"

// A session on its way from one worker to the next, with the thread that may
// still be using it: the overview's worker in the middle of a NOOP that keeps
// a held session alive (TOverviewLoader::TakeSession). The next worker waits
// for that thread itself (WaitForKeeper), so that the window's thread, which
// only passes the session on, never waits for a server that is slow to
// answer. Destroyed before that, it cancels the session first, so that the
// wait is short.
class THeldSession {
public:
    THeldSession() = default;
    explicit THeldSession(std::unique_ptr<TMailboxSession> session, std::thread keeper = {});
    THeldSession(THeldSession&& other) noexcept = default;
    THeldSession& operator=(THeldSession&&) = delete;
    THeldSession(const THeldSession&) = delete;
    THeldSession& operator=(const THeldSession&) = delete;
    ~THeldSession();

    explicit operator bool() const noexcept { return Session != nullptr; }
    TMailboxSession* operator->() const noexcept { return Session.get(); }
    TMailboxSession& operator*() const noexcept { return *Session; }

    // Returns once the previous thread has let the session go. Not on the
    // window's thread: a NOOP under way is waited for.
    void WaitForKeeper();

private:
    std::unique_ptr<TMailboxSession> Session;
    std::thread Keeper;
};
