/*
 * Turns each run outcome into the word a history line stores and back; every word OutcomeName
 * gives is read back by OutcomeNamed as the same outcome.
 */
#include "accounts/RunRecord.h"

const char* TRunRecord::OutcomeName(TOutcome outcome) noexcept {
    switch (outcome) {
    case TOutcome::Succeeded:
        return "succeeded";
    case TOutcome::Cancelled:
        return "cancelled";
    case TOutcome::Refused:
        return "refused";
    case TOutcome::Failed:
        break;
    }
    return "failed";
}

TRunRecord::TOutcome TRunRecord::OutcomeNamed(std::string_view name) noexcept {
    // Failed is left out of the loop because it is also the answer for any name not matched, so
    // "failed" and unknown words both end there.
    for (TOutcome outcome : {TOutcome::Succeeded, TOutcome::Cancelled, TOutcome::Refused}) {
        if (name == OutcomeName(outcome)) {
            return outcome;
        }
    }
    return TOutcome::Failed;
}
