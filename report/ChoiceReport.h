#pragma once

#include <string>
#include <vector>

#include "net/MailboxSession.h"

// The words of a deletion of chosen messages (TMailboxSession::DeleteChosen),
// the same in purlox-cli and in the list window: what was chosen and what
// happened to it. How a failed session is told differs between the two (a
// command-line option there, a box here), so it is not part of them.

// "Removed 1,234 of 10,000 messages (2.1 GB) older than 30 days from USER at
// SERVER; 8,766 kept." once STAT was read (`rules` in words, left out when
// empty), then why the session that read the list could not delete them
// (when it had ended), the chosen messages that were gone already and those
// kept as ambiguous, each a line of its own.
std::vector<std::string> ChoiceReportLines(const TEmptyResult& result, const std::string& rules,
                                           const std::string& user, const std::string& server);

// The list window's words for the end of such a deletion: the lines above
// with the copies' sentence second (report/KeptCopiesReport.h), then, for a
// run that did not fail (`failed`: TAfterSession::Failed), "Cancelled: ..."
// or "The server refused N messages." when it was cut short.
std::vector<std::string> ChoiceWindowLines(const TEmptyResult& result, const std::string& rules,
                                           const std::string& user, const std::string& server, bool failed);
