#include "accounts/RunNotice.h"

#include "report/Amounts.h"

std::string TRunNotice::SuccessText(const TRunRecord& run) {
    const std::string rule = run.Rule.empty() || run.Rule == "every message" ? std::string() : " " + run.Rule;
    const std::string kept = "; " + GroupedNumber(run.Kept) + " kept";
    if (run.Removed == 0) {
        return "No message" + rule + " to remove from " + run.User + kept;
    }
    return "Removed " + GroupedNumber(run.Removed) + (run.Removed == 1 ? " message (" : " messages (") +
           GlanceSize(run.Bytes) + ")" + rule + " from " + run.User + kept;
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
