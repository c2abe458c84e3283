/*
 * Turns the result of a session into the sysexits-style status purlox-cli exits with. ExitCodeFor
 * maps each kind of failure to a status. Both ExitCodeOf overloads use it for a failed session,
 * and add their own rules for a session that ran but did not finish its work.
 */
#include "cli/Outcome.h"

#include "net/MailboxSession.h"
#include "report/AfterSession.h"

TExitCode ExitCodeFor(TSessionFailure failure, const TSessionError& error) {
    switch (failure) {
        case TSessionFailure::None:
            return TExitCode::Ok;
        case TSessionFailure::HostNotFound:
            return TExitCode::NoHost;
        case TSessionFailure::CannotConnect:
            return TExitCode::Unavailable;
        case TSessionFailure::TimedOut:
        case TSessionFailure::ConnectionLost:
        case TSessionFailure::NotConfirmed:
        case TSessionFailure::TryLater:
            return TExitCode::TempFail;
        case TSessionFailure::ServerFailure:
        case TSessionFailure::EncryptionMissing:
        case TSessionFailure::PlaintextRefused:
            return TExitCode::Unavailable;
        case TSessionFailure::LoginRefused:
            return TExitCode::NoPerm;
        case TSessionFailure::ProtocolError:
            return TExitCode::Protocol;
        case TSessionFailure::Tls:
            // A TLS failure about the certificate counts as not permitted (77); any other TLS
            // failure counts as unavailable (69).
            return error.Certificate ? TExitCode::NoPerm : TExitCode::Unavailable;
        case TSessionFailure::Other:
            break;
    }
    // Other, and any value the switch does not name, ends as unavailable.
    return TExitCode::Unavailable;
}

TExitCode ExitCodeOf(const TEmptyResult& result) {
    // A lost answer to "Quit" is no failure once the second count shows every
    // message that was to go gone. purlox-cli asks nothing after a session
    // (--allow-plaintext is its answer about plain text).
    const TAfterSession after = TAfterSession::Of(result, true);
    if (after.Failed) {
        return ExitCodeFor(result.Failure, result.Error);
    }
    // Even without a failure, a cancel, any refused deletion, or a Quit that neither the server
    // confirmed nor the second count settled gives 75.
    if (result.Cancelled || result.Refused > 0 || !(result.QuitConfirmed || after.Settled)) {
        return TExitCode::TempFail;
    }
    return TExitCode::Ok;
}

TExitCode ExitCodeOf(const TSessionOutcome& outcome) {
    if (outcome.Failure != TSessionFailure::None) {
        return ExitCodeFor(outcome.Failure, outcome.Error);
    }
    return outcome.Cancelled ? TExitCode::TempFail : TExitCode::Ok;
}

