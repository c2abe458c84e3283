#include "accounts/RunNotice.h"

#include <algorithm>

#include "net/ChoiceReport.h"
#include "platform/core/Translation.h"

std::string TRunNotice::SuccessText(const TRunRecord& run) {
    const bool ruleNamed = !(run.Rule.empty() || run.Rule == "every message");
    // TRANSLATORS: how many messages the run left on the server.
    const std::string kept =
        TrPluralFormat("{0} kept", "{0} kept", static_cast<uint64_t>(std::max<int64_t>(run.Kept, 0)),
                       GroupedNumber(run.Kept));
    if (run.Removed == 0) {
        return ruleNamed ? TrFormat("No message {0} to remove from {1}; {2}", run.Rule, run.User, kept)
                         : TrFormat("No message to remove from {0}; {1}", run.User, kept);
    }
    const auto removed = static_cast<uint64_t>(run.Removed);
    const std::string count = GroupedNumber(run.Removed);
    const std::string size = GlanceSize(run.Bytes);
    if (ruleNamed) {
        return TrPluralFormat("Removed {0} message ({1}) {2} from {3}; {4}",
                              "Removed {0} messages ({1}) {2} from {3}; {4}", removed, count, size, run.Rule,
                              run.User, kept);
    }
    return TrPluralFormat("Removed {0} message ({1}) from {2}; {3}", "Removed {0} messages ({1}) from {2}; {3}",
                          removed, count, size, run.User, kept);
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
    const std::string words = run.Failure.empty() ? Tr("the run failed") : run.Failure;
    if (lastNotified == words) {
        return notice;
    }
    notice.Text = TrFormat("Purlox could not clean up {0}: {1}", run.Account, words);
    notice.NotifiedFailure = words;
    return notice;
}
