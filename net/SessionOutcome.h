#pragma once

#include <optional>
#include <string>

#include "net/IdException.h"
#include "net/IdInterruptibleStack.h"

// Why a session failed, in the kinds a person (or a script) acts on.
enum class TSessionFailure {
    None,
    HostNotFound,       // the name does not resolve (11001..11004)
    CannotConnect,      // refused, unreachable (10061, 10065, ...)
    TimedOut,           // no answer within a bound (connect, lookup or reply)
    ConnectionLost,     // the connection closed or was reset during the session
    LoginRefused,       // USER or PASS answered -ERR (or any -ERR [AUTH])
    ProtocolError,      // any other unexpected reply (STAT refused, a count that cannot be read or is negative, a line
                        // too long, a line that is not POP3, a line nobody asked for)
    NotConfirmed,       // "Quit" answered -ERR (the server removed nothing) or its answer was lost
    Tls,                // the secure connection or the certificate failed
    TryLater,           // -ERR [LOGIN-DELAY], [IN-USE] or [SYS/TEMP]: the server asks to come back later
    ServerFailure,      // -ERR [SYS/PERM]: the server's own lasting failure
    EncryptionMissing,  // the server has done TLS with this user before and offers none now
    PlaintextRefused,   // the server offers no TLS and plain text was not agreed to
    Other               // anything else (bad characters in the user id, no sockets left)
};

// The facts of the error that ended a session, taken where it was caught, so
// that nobody needs to rethrow it or read its text again.
struct TSessionError {
    // An error was raised (a "Quit" answered -ERR is a failure without one).
    bool Raised = false;
    // The socket error code when a socket call failed (0: none).
    int SocketCode = 0;
    // The error's own words without the code's line ("Connection reset by
    // peer."); the whole text when it has no such line.
    std::string Words;
    // A certificate that could not be verified: what the trust box shows.
    std::optional<TIdCertificateFacts> Certificate;
    // A connect that failed (the lookup or every address): what it tried.
    TIdDialFailure Dial;

    explicit operator bool() const noexcept { return Raised; }
};

// What every session ends with, whatever it did (count, overview, emptying):
// the result of each operation adds its own numbers to these. What follows a
// session (the questions, whether it failed) is read from them by
// TAfterSession (report/AfterSession.h), the same for both programs.
struct TSessionOutcome {
    // The first failure of the session (None when there was none).
    TSessionFailure Failure = TSessionFailure::None;
    // The error text when Failure != None.
    std::string Cause;
    // The facts of the error behind Failure.
    TSessionError Error;
    // A hint at a likely cause, as a sentence; empty for none.
    std::string Hint;
    // TLS was set up with the server (record it: it must never be missing).
    bool TlsSetUp = false;
    // The login was accepted.
    bool LoggedIn = false;
    bool Cancelled = false;

    bool Ok() const noexcept { return Failure == TSessionFailure::None && !Cancelled; }
};
