/*
 * Splits a session's output lines into an optional summary line and the problems, for
 * TCommandHost::Report.
 */
#include "cli/CommandHost.h"

#include <utility>

TCommandReport TCommandReport::Split(std::vector<std::string> lines, bool firstIsSummary) {
    TCommandReport report;
    if (firstIsSummary && !lines.empty()) {
        report.Summary = lines.front();
        lines.erase(lines.begin());
    }
    report.Problems = std::move(lines);
    return report;
}
