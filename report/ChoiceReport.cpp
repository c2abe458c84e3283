/*
 * Builds the sentences that end a deletion of chosen messages. ChoiceReportLines gives the lines
 * shared by the command line and the list window; ChoiceWindowLines adds the kept-copies sentence
 * and the window's closing line on top of them. Each sentence comes from the TEmptyResult alone,
 * plus the rules, user and server texts, which pass through Printable before they appear.
 */
#include "report/ChoiceReport.h"

#include <algorithm>

#include "platform/core/Amounts.h"
#include "platform/core/SysUtils.h"
#include "platform/core/Translation.h"
#include "report/KeptCopiesReport.h"

namespace {

// "Removed 1,234 of 10,000 messages (2.1 GB) older than 30 days from USER at
// SERVER; 8,766 kept."
std::string RemovedLine(const TEmptyResult& result, const std::string& rules, const std::string& user,
                        const std::string& server) {
    // A negative count is taken as 0 so that it can choose the plural form. The plural follows the
    // total, not the number removed, so "Removed 0 of 1 message" reads in the singular.
    const int64_t total = std::max<int64_t>(result.Count, 0);
    const int64_t removed = result.Removed();
    // The size is known only for what the preview saw, and only when all
    // of it went.
    const std::string size = removed > 0 && removed == result.ToRemove() && result.RemovalKnown()
                                 ? " (" + ApproximateSize(result.TargetOctets) + ")"
                                 : std::string();
    // The rules get a leading space only when present, so empty rules leave "messages from" with a
    // single space.
    const std::string words = rules.empty() ? std::string() : " " + Printable(rules);
    // {2} is the bracketed size or nothing, and {3} is the rules; both fill the gap right after
    // "message(s)".
    return TrPluralFormat("Removed {0} of {1} message{2}{3} from {4} at {5}; {6} kept.",
                          "Removed {0} of {1} messages{2}{3} from {4} at {5}; {6} kept.", static_cast<uint64_t>(total),
                          GroupedNumber(removed), GroupedNumber(total), size, words, Printable(user),
                          Printable(server), GroupedNumber(result.Remaining()));
}

}  // namespace

std::vector<std::string> ChoiceReportLines(const TEmptyResult& result, const std::string& rules,
                                           const std::string& user, const std::string& server) {
    std::vector<std::string> lines;
    // Without a count the line would read "Removed 0 of 0": nothing to say.
    if (result.Counted) {
        lines.push_back(RemovedLine(result, rules, user, server));
    }
    // Cancelled before a new session logged in, nothing was looked for.
    if (!result.OverviewSessionLost.empty() && !(result.Cancelled && !result.LoggedIn)) {
        lines.push_back(TrFormat(
            "The session that read the list had ended ({0}), so the chosen messages were looked for again in a new one.",
            Printable(result.OverviewSessionLost)));
    }
    // Each further line appears only when its count is above zero, always in this fixed order.
    if (result.Gone > 0) {
        lines.push_back(TrPluralFormat("{0} of the chosen messages was no longer on the server.",
                                       "{0} of the chosen messages were no longer on the server.",
                                       static_cast<uint64_t>(result.Gone), GroupedNumber(result.Gone)));
    }
    if (result.KeptAmbiguous > 0) {
        lines.push_back(TrPluralFormat(
            "Kept {0} chosen message that could not be told for sure to be the ones previewed: {1}.",
            "Kept {0} chosen messages that could not be told for sure to be the ones previewed: {1}.",
            static_cast<uint64_t>(result.KeptAmbiguous), GroupedNumber(result.KeptAmbiguous),
            Printable(result.KeptReason)));
    }
    return lines;
}

std::vector<std::string> ChoiceWindowLines(const TEmptyResult& result, const std::string& rules,
                                           const std::string& user, const std::string& server, bool failed) {
    std::vector<std::string> lines = ChoiceReportLines(result, rules, user, server);
    // The copies sentence goes second, right after the removed line, or first when there was no
    // count. It is left out when the run never logged in.
    if (const std::string copies = KeptCopiesSentence(result); !copies.empty() && result.LoggedIn) {
        lines.insert(lines.begin() + (lines.empty() ? 0 : 1), copies);
    }
    // A failed run stops here: the caller tells its failure, and no closing line is added.
    if (failed) {
        return lines;
    }
    // A cancel takes precedence over refusals. Its wording depends on whether any message was
    // removed before the cancel.
    if (result.Cancelled) {
        lines.push_back(result.Removed() > 0 ? Tr("Cancelled: the other chosen messages are still on the server.")
                                             : Tr("Cancelled: the chosen messages are still on the server."));
    } else if (result.Refused > 0) {
        lines.push_back(TrPluralFormat("The server refused {0} message.", "The server refused {0} messages.",
                                       static_cast<uint64_t>(result.Refused), GroupedNumber(result.Refused)));
    }
    return lines;
}
