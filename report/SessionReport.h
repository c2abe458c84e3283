#pragma once

#include <string>
#include <vector>

#include "net/MailboxOverview.h"
#include "net/MailboxSession.h"

// What a finished session of purlox-cli tells, line by line: the summary
// first when the run got that far, then what went wrong. `server` is the
// server as typed.

// "Removed N of M messages from USER at SERVER." once STAT was read ("an unknown
// number" when neither the replies nor a second count tell), then, when the
// run did not end well, what went wrong.
std::vector<std::string> ReportOf(const TEmptyResult& result, const std::string& user, const std::string& server);
// For a run that deleted chosen messages (TMailboxSession::DeleteChosen):
// the words of the choice (ChoiceReportLines, report/ChoiceReport.h: "Removed
// 1,234 of 10,000 messages (2.1 GB) older than 30 days from USER at SERVER;
// 8,766 kept."), then what went wrong as ReportOf says it.
std::vector<std::string> ReportOfChoice(const TEmptyResult& result, const std::string& rules, const std::string& user,
                                        const std::string& server);

// "M messages (S bytes) for USER at SERVER.", or what went wrong.
std::vector<std::string> ReportOf(const TCountResult& result, const std::string& user, const std::string& server);

// An overview that did not end well: what went wrong, as for a count, or
// "Interrupted before the list was read."
std::vector<std::string> ReportOf(const TOverviewResult& result, const std::string& server);
