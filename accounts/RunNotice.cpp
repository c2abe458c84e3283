#include "accounts/RunNotice.h"

#include <cstdio>

#include "net/ChoiceReport.h"

namespace {

// "41 MB", "2.5 GB", "812 bytes": whole units from 10 up, as a notice is
// read at a glance.
std::string NoticeSize(int64_t octets) {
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
    std::snprintf(text, sizeof text, value >= 10 ? "%.0f %s" : "%.1f %s", value, units[unit]);
    return text;
}

}  // namespace

std::string TRunNotice::SuccessText(const TRunRecord& run) {
    const std::string rule = run.Rule.empty() || run.Rule == "every message" ? std::string() : " " + run.Rule;
    const std::string kept = "; " + GroupedNumber(run.Kept) + " kept";
    if (run.Removed == 0) {
        return "No message" + rule + " to remove from " + run.User + kept;
    }
    return "Removed " + GroupedNumber(run.Removed) + (run.Removed == 1 ? " message (" : " messages (") +
           NoticeSize(run.Bytes) + ")" + rule + " from " + run.User + kept;
}

TRunNotice TRunNotice::For(const TRunRecord& run, const std::optional<std::string>& lastNotified) {
    TRunNotice notice;
    notice.NotifiedFailure = lastNotified;
    switch (run.Outcome) {
    case TRunRecord::TOutcome::Cancelled:
        // Someone stopped it, and knows.
        return notice;
    case TRunRecord::TOutcome::Succeeded:
        notice.NotifiedFailure.reset();
        if (run.Scheduled) {
            notice.Text = SuccessText(run);
        }
        return notice;
    case TRunRecord::TOutcome::Failed:
    case TRunRecord::TOutcome::Refused:
        break;
    }
    // A manual run shows its own failure where it was started.
    if (!run.Scheduled) {
        return notice;
    }
    const std::string words = run.Failure.empty() ? std::string("the run failed") : run.Failure;
    if (lastNotified == words) {
        return notice;
    }
    notice.Text = "Purlox could not clean up " + run.Account + ": " + words;
    notice.NotifiedFailure = words;
    return notice;
}
