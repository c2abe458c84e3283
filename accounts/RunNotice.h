#pragma once

#include <optional>
#include <string>

#include "accounts/RunRecord.h"

// The desktop notice a run earns, if any, and what to remember for the next.
struct TRunNotice {
    // The notice's text; nothing when no notice is due.
    std::optional<std::string> Text;
    // The failure now told, or nothing after a success: to be kept as the
    // account's notified state (TAccountStore::SetNotifiedFailure).
    std::optional<std::string> NotifiedFailure;

    // `lastNotified`: the failure last told for the account (nothing when
    // the last notice was a success or there was none).
    //
    // A scheduled run that succeeded is always told: "Removed 312 messages
    // (41 MB) older than 30 days from you@example.com; 1,204 kept." A
    // failure is told once ("Purlox could not clean up ACCOUNT: WORDS"),
    // then again only when its words change; a success after a failure that
    // was told is told even for a run not scheduled, so that the person
    // learns that it cleared. A manual run's own result is shown by what
    // started it, so it earns no notice otherwise; nor does a cancelled run.
    static TRunNotice For(const TRunRecord& run, const std::optional<std::string>& lastNotified);

    // The words of a success: "Removed 312 messages (41 MB) older than 30
    // days from you@example.com; 1,204 kept."
    static std::string SuccessText(const TRunRecord& run);
};
