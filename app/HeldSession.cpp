/*
 * Joins the keeper thread at most once: after a join or a move `joinable()` is false, so the
 * destructor of such an object does nothing.
 */
#include "app/HeldSession.h"

#include <utility>

THeldSession::THeldSession(std::unique_ptr<TMailboxSession> session, std::thread keeper)
    : Session(std::move(session)), Keeper(std::move(keeper)) {}

THeldSession::~THeldSession() {
    if (Keeper.joinable()) {
        if (Session) {
            Session->Cancel();
        }
        Keeper.join();
    }
}

void THeldSession::WaitForKeeper() {
    if (Keeper.joinable()) {
        Keeper.join();
    }
}
