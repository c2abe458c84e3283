#pragma once

#include "net/MailboxSession.h"
#include "net/SessionOutcome.h"

// What follows a session, read from its outcome: the one rule for the
// window, the list window and purlox-cli, so that each of these facts is
// decided in one place. Pure: no question is asked and nothing is stored
// here; the caller does what it says.
struct TAfterSession {
    // The one question a session can leave, before it is run again with the
    // answer.
    enum class TQuestion {
        None,
        // The server offers no TLS: may the password go out in plain text?
        Plaintext,
        // The certificate could not be verified before the login: trust it?
        Trust,
    };

    // The server set up TLS: record it, so that its password never goes out
    // in plain text again.
    bool RememberTls = false;
    TQuestion Question = TQuestion::None;
    // A lost answer to "Quit" that the second count settled: every message
    // that was to go is gone, so there is no failure left to tell.
    bool Settled = false;
    // The session failed, and that failure is what the person is told.
    bool Failed = false;

    // `plaintextAnswered`: the person has answered before whether the
    // password may go out in plain text to this server (so that is not asked
    // again).
    static TAfterSession Of(const TSessionOutcome& outcome, bool plaintextAnswered);
    // The same, with the second count of an emptying taken into account.
    static TAfterSession Of(const TEmptyResult& result, bool plaintextAnswered);
};
