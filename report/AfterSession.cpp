/*
 * Turns a finished session's outcome into what the caller should do next: record TLS, ask one
 * question, or report a failure. The emptying overload reuses the plain one on the result's
 * outcome part, then lets a settled recheck clear the failure.
 */
#include "report/AfterSession.h"

namespace {

TAfterSession::TQuestion QuestionOf(const TSessionOutcome& outcome, bool plaintextAnswered) {
    // Cancelling is checked first, so a cancelled run never asks anything. The plaintext question
    // is asked only until it has been answered.
    if (outcome.Cancelled) {
        return TAfterSession::TQuestion::None;
    }
    if (outcome.Failure == TSessionFailure::PlaintextRefused && !plaintextAnswered) {
        return TAfterSession::TQuestion::Plaintext;
    }
    // Only a certificate met before the login can be trusted and tried again:
    // after it, the session has done what it could.
    if (outcome.Failure == TSessionFailure::Tls && !outcome.LoggedIn && outcome.Error.Certificate) {
        return TAfterSession::TQuestion::Trust;
    }
    return TAfterSession::TQuestion::None;
}

}  // namespace

TAfterSession TAfterSession::Of(const TSessionOutcome& outcome, bool plaintextAnswered) {
    TAfterSession after;
    after.RememberTls = outcome.TlsSetUp;
    after.Question = QuestionOf(outcome, plaintextAnswered);
    after.Failed = outcome.Failure != TSessionFailure::None;
    return after;
}

TAfterSession TAfterSession::Of(const TEmptyResult& result, bool plaintextAnswered) {
    TAfterSession after = Of(static_cast<const TSessionOutcome&>(result), plaintextAnswered);
    // Example: QUIT unconfirmed, recheck done, 400 of 400 removed. The run is Settled, and Failed
    // turns false below.
    after.Settled = result.Failure == TSessionFailure::NotConfirmed && result.Recheck == TRecheck::Done &&
                    result.Removed() == result.ToRemove();
    after.Failed = after.Failed && !after.Settled;
    return after;
}
