#pragma once

#include <exception>
#include <string>

#include "net/MailboxSession.h"

// An error of the connection classes as a session's result keeps it: its
// kind, text and facts, read once where it was caught, so that nobody needs
// to rethrow it or read its text again.
struct TCaughtError {
    TSessionFailure Failure = TSessionFailure::Other;
    std::string Text;
    TSessionError Error;
    // A read that timed out or a connect or lookup that was interrupted:
    // after Cancel, only the end of a wait it cut short.
    bool WaitCutShort = false;

    // `duringLogin`: the error came in the login phase (a -ERR then refuses
    // the login; otherwise a -ERR without a known response code is a
    // protocol error).
    static TCaughtError Of(const std::exception_ptr& error, bool duringLogin);
};
