#pragma once

#include <string>
#include <vector>

#include "cli/ExitCode.h"
#include "net/MailboxSession.h"
#include "report/SessionReport.h"

// What a finished session means for a script: the exit status. Its lines
// for the user are report/SessionReport.h's.

// The status for a failure of the session; `error` tells a certificate that
// is not trusted (77) from another TLS failure (69).
TExitCode ExitCodeFor(TSessionFailure failure, const TSessionError& error);

// 0 only when every deletion was accepted and the server confirmed them with
// "Quit"; the run's failure decides otherwise, and a run that was interrupted
// or had deletions refused is 75.
TExitCode ExitCodeOf(const TEmptyResult& result);
// A count or an overview: its failure, else 75 when interrupted, else 0.
TExitCode ExitCodeOf(const TSessionOutcome& outcome);
