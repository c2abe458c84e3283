// The desktop notices runs earn: the words of a success, and a failure told
// once until it changes or clears.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "accounts/RunNotice.h"

namespace {

using TOutcome = TRunRecord::TOutcome;

// Fixed account, user, rule and counts. The bytes are 41 MB plus 300 KB, which the success text
// rounds down to "41 MB".
TRunRecord Outcome(TOutcome outcome, bool scheduled, const std::string& failure = "") {
    TRunRecord run;
    run.Account = "work";
    run.User = "you@example.com";
    run.Rule = "older than 30 days";
    run.Removed = 312;
    run.Bytes = 41 * 1024 * 1024 + 300 * 1024;
    run.Kept = 1204;
    run.Outcome = outcome;
    run.Failure = failure;
    run.Scheduled = scheduled;
    return run;
}

TEST(RunNoticeTest, SuccessInWords) {
    EXPECT_EQ(TRunNotice::SuccessText(Outcome(TOutcome::Succeeded, true)),
              "Removed 312 messages (41 MB) older than 30 days from you@example.com; 1,204 kept");
    // Singular "message"; 3*1024+512 bytes show as "3.5 KB". The rule "every message" adds no
    // words to the text, and "0 kept" is still shown.
    TRunRecord one = Outcome(TOutcome::Succeeded, true);
    one.Removed = 1;
    one.Bytes = 3 * 1024 + 512;
    one.Rule = "every message";
    one.Kept = 0;
    EXPECT_EQ(TRunNotice::SuccessText(one), "Removed 1 message (3.5 KB) from you@example.com; 0 kept");
    TRunRecord none = Outcome(TOutcome::Succeeded, true);
    none.Removed = 0;
    none.Bytes = 0;
    // Nothing removed changes the wording to "No message ... to remove", with the rule kept in the
    // sentence.
    EXPECT_EQ(TRunNotice::SuccessText(none),
              "No message older than 30 days to remove from you@example.com; 1,204 kept");
}

// A night of scheduled runs, one after the other, with the notices they earn.
TEST(RunNoticeTest, FailureIsToldOnceUntilItChangesOrClears) {
    const std::string refused = "The login was refused: -ERR [AUTH] Authentication failed.";
    const std::string down = "Could not connect to pop.example.com: refused.";
    const std::string success = "Removed 312 messages (41 MB) older than 30 days from you@example.com; 1,204 kept";
    struct TStep {
        TRunRecord Run;
        std::optional<std::string> Text;
    };
    // A scheduled failure is told the first time. Repeats of it, a cancel and a failure of an
    // unscheduled run are not told. A scheduled failure with new text is told. Any success,
    // scheduled or not, clears the remembered failure, so the same failure is told again
    // afterwards.
    const std::vector<TStep> night = {
        {Outcome(TOutcome::Succeeded, true), success},
        {Outcome(TOutcome::Failed, true, refused), "Purlox could not clean up work: " + refused},
        {Outcome(TOutcome::Failed, true, refused), std::nullopt},
        {Outcome(TOutcome::Cancelled, true), std::nullopt},
        {Outcome(TOutcome::Failed, true, refused), std::nullopt},
        {Outcome(TOutcome::Failed, false, down), std::nullopt},
        {Outcome(TOutcome::Refused, true, down), "Purlox could not clean up work: " + down},
        {Outcome(TOutcome::Succeeded, true), success},
        {Outcome(TOutcome::Failed, true, down), "Purlox could not clean up work: " + down},
        {Outcome(TOutcome::Succeeded, false), std::nullopt},
        {Outcome(TOutcome::Failed, true, down), "Purlox could not clean up work: " + down},
    };
    // Holds the failure already told, fed back into each next call the way the program would carry
    // it between runs.
    std::optional<std::string> notified;
    for (size_t i = 0; i < night.size(); ++i) {
        SCOPED_TRACE("run " + std::to_string(i));
        const TRunNotice notice = TRunNotice::For(night[i].Run, notified);
        EXPECT_EQ(notice.Text, night[i].Text);
        notified = notice.NotifiedFailure;
    }
}

}  // namespace
