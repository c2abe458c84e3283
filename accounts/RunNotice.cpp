#include "accounts/RunNotice.h"

#include "platform/core/Amounts.h"
#include "platform/core/Translation.h"

std::string TRunNotice::SuccessText(const TRunRecord& run) {
    const std::string rule = run.Rule.empty() || run.Rule == "every message" ? std::string() : " " + run.Rule;
    if (run.Removed == 0) {
        // TRANSLATORS: {0} is empty or the rule after a blank (" older than 30 days"), {1} the user, {2} how many
        // messages stay on the server.
        return TrPluralFormat("No message{0} to remove from {1}; {2} kept",
                              "No message{0} to remove from {1}; {2} kept", run.Kept, rule, run.User,
                              GroupedNumber(run.Kept));
    }
    // TRANSLATORS: {0} messages of {1} in all; {2} is empty or the rule after a blank (" older than 30 days"), {3}
    // the user, {4} how many messages stay on the server.
    return TrPluralFormat("Removed {0} message ({1}){2} from {3}; {4} kept",
                          "Removed {0} messages ({1}){2} from {3}; {4} kept", run.Removed, GroupedNumber(run.Removed),
                          GlanceSize(run.Bytes), rule, run.User, GroupedNumber(run.Kept));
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
    // The failure is remembered in its own words; the notice says it in the user's language.
    notice.Text = TrFormat("Purlox could not clean up {0}: {1}", run.Account,
                           run.Failure.empty() ? Tr("the run failed") : run.Failure);
    notice.NotifiedFailure = words;
    return notice;
}
