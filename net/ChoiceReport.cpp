#include "net/ChoiceReport.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "platform/core/SysUtils.h"

namespace {

std::string Messages(int64_t n) {
    return n == 1 ? " message" : " messages";
}

}  // namespace

std::vector<std::string> ChoiceReportLines(const TEmptyResult& result, const std::string& rules,
                                           const std::string& user, const std::string& server) {
    std::vector<std::string> lines;
    // Without a count the line would read "Removed 0 of 0": nothing to say.
    if (result.Counted) {
        const int64_t total = std::max<int64_t>(result.Count, 0);
        const int64_t removed = result.Removed();
        // The size is known only for what the preview saw, and only when all
        // of it went.
        const std::string size = removed > 0 && removed == result.ToRemove() && result.RemovalKnown()
                                     ? " (" + ApproximateSize(result.TargetOctets) + ")"
                                     : std::string();
        const std::string words = rules.empty() ? std::string() : " " + Printable(rules);
        lines.push_back("Removed " + GroupedNumber(removed) + " of " + GroupedNumber(total) + Messages(total) + size +
                        words + " from " + Printable(user) + " at " + Printable(server) + "; " +
                        GroupedNumber(result.Remaining()) + " kept.");
    }
    // Cancelled before a new session logged in, nothing was looked for.
    if (!result.OverviewSessionLost.empty() && !(result.Cancelled && !result.LoggedIn)) {
        lines.push_back("The session that read the list had ended (" + Printable(result.OverviewSessionLost) +
                        "), so the chosen messages were looked for again in a new one.");
    }
    if (result.Gone > 0) {
        lines.push_back(GroupedNumber(result.Gone) + " of the chosen messages" + (result.Gone == 1 ? " was" : " were") +
                        " no longer on the server.");
    }
    if (result.KeptAmbiguous > 0) {
        lines.push_back("Kept " + GroupedNumber(result.KeptAmbiguous) + " chosen" + Messages(result.KeptAmbiguous) +
                        " that could not be told for sure to be the ones previewed: " + Printable(result.KeptReason) +
                        ".");
    }
    return lines;
}

std::string GroupedNumber(int64_t number) {
    const std::string digits = std::to_string(number);
    const size_t first = number < 0 ? 1 : 0;
    std::string grouped = digits.substr(0, first);
    for (size_t i = first; i < digits.size(); ++i) {
        if (i > first && (digits.size() - i) % 3 == 0) {
            grouped += ',';
        }
        grouped += digits[i];
    }
    return grouped;
}

namespace {

// Octets in bytes below 1 KB, otherwise in the largest unit of 1024s that
// keeps the value under 1024, with one decimal, or none from 10 up when
// `wholeFromTen`.
std::string SizeInUnits(int64_t octets, bool wholeFromTen) {
    if (octets < 1024) {
        return std::to_string(std::max<int64_t>(octets, 0)) + (octets == 1 ? " byte" : " bytes");
    }
    const char* const units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(octets) / 1024;
    size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, wholeFromTen && value >= 10 ? "%.0f %s" : "%.1f %s", value, units[unit]);
    return text;
}

}  // namespace

std::string ApproximateSize(int64_t octets) {
    return SizeInUnits(octets, false);
}

std::string GlanceSize(int64_t octets) {
    return SizeInUnits(octets, true);
}
