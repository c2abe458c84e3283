#pragma once

#include <string>
#include <vector>

#include "cli/ExitCode.h"
#include "net/ChoiceReport.h"
#include "net/MailboxSession.h"

// What a finished session means for the user and for a script: the lines for
// standard output (the last one says how it ended) and the exit status.

// The status for a failure of the session; `error` tells a certificate that
// is not trusted (77) from another TLS failure (69).
TExitCode ExitCodeFor(TSessionFailure failure, const TSessionError& error);

// 0 only when every deletion was accepted and the server confirmed them with
// "Quit"; the run's failure decides otherwise, and a run that was interrupted
// or had deletions refused is 75.
TExitCode ExitCodeOf(const TEmptyResult& result);
TExitCode ExitCodeOf(const TCountResult& result);

// "Removed N of M messages from USER at SERVER." once STAT was read ("an unknown
// number" when neither the replies nor a second count tell), then, when the
// run did not end well, what went wrong.
std::vector<std::string> ReportOf(const TEmptyResult& result, const std::string& user, const std::string& server);
// For a run that deleted chosen messages (TMailboxSession::DeleteChosen):
// the words of the choice (ChoiceReportLines, net/ChoiceReport.h: "Removed
// 1,234 of 10,000 messages (2.1 GB) older than 30 days from USER at SERVER;
// 8,766 kept."), then what went wrong as ReportOf says it.
std::vector<std::string> ReportOfChoice(const TEmptyResult& result, const std::string& rules, const std::string& user,
                                        const std::string& server);

// "M messages (S bytes) for USER at SERVER.", or what went wrong.
std::vector<std::string> ReportOf(const TCountResult& result, const std::string& user, const std::string& server);
