// The status of several accounts' runs together, and the record a run leaves.

#include <gtest/gtest.h>

#include <vector>

#include "cli/RunOutcome.h"

namespace {

// Worst is checked for every pair in the list and in both argument orders, so its result must
// never depend on which code comes first.
TEST(RunOutcomeTest, WorstStatusFollowsTheDocumentedOrder) {
    const std::vector<TExitCode> worstFirst = {
        TExitCode::Usage,   TExitCode::Config,   TExitCode::NoInput,  TExitCode::CantCreate,
        TExitCode::IoError, TExitCode::NoPerm,   TExitCode::Protocol, TExitCode::NoHost,
        TExitCode::Unavailable, TExitCode::TempFail, TExitCode::Declined, TExitCode::Ok};
    // better starts at worse, so each code is also compared with itself and must come back
    // unchanged.
    for (size_t worse = 0; worse < worstFirst.size(); ++worse) {
        for (size_t better = worse; better < worstFirst.size(); ++better) {
            SCOPED_TRACE(std::to_string(ToInt(worstFirst[worse])) + " against " +
                         std::to_string(ToInt(worstFirst[better])));
            EXPECT_EQ(TRunOutcome::Worst(worstFirst[worse], worstFirst[better]), worstFirst[worse]);
            EXPECT_EQ(TRunOutcome::Worst(worstFirst[better], worstFirst[worse]), worstFirst[worse]);
        }
    }
}

TEST(RunOutcomeTest, RecordTellsWhatTheRunCameTo) {
    TAccount account;
    account.Name = "work";
    account.User = "me";
    TSelection older;
    older.OlderThanDays = 30;
    account.Rule = TAccountRule::Choosing(older);
    TRunTally tally;
    tally.Read = true;
    tally.Total = 10;
    tally.Chosen = 4;
    tally.Removed = 3;
    tally.Bytes = 300;
    tally.Copies = 3;
    // A fixed point in time, checked only for being copied into the record.
    const TSchedule::TTime when(std::chrono::seconds(1797465600));

    // With Ok, the failure text passed in is dropped and the outcome is Succeeded.
    const TRunRecord done = TRunOutcome::Record(account, when, TExitCode::Ok, tally, "ignored");
    EXPECT_EQ(done.Outcome, TRunRecord::TOutcome::Succeeded);
    EXPECT_EQ(done.Failure, "");
    // The rule text is built from OlderThanDays in the account's rule.
    EXPECT_EQ(done.Rule, "older than 30 days");
    // Kept is Total minus Removed (10 - 3 = 7), not Total minus Chosen (which would be 6).
    EXPECT_EQ(done.Kept, 7);
    EXPECT_EQ(done.User, "me");
    EXPECT_EQ(done.When, when);

    struct TCase {
        TExitCode Code;
        bool Cancelled;
        TRunRecord::TOutcome Outcome;
    };
    // TempFail is Cancelled only when the tally says so, and otherwise Failed, as NoPerm is.
    // Config is Refused. The failure text is kept in every case.
    const TCase cases[] = {
        {TExitCode::TempFail, true, TRunRecord::TOutcome::Cancelled},
        {TExitCode::TempFail, false, TRunRecord::TOutcome::Failed},
        {TExitCode::NoPerm, false, TRunRecord::TOutcome::Failed},
        {TExitCode::Config, false, TRunRecord::TOutcome::Refused},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(ToInt(c.Code));
        // The one tally is reused, so Cancelled is set again on each pass.
        tally.Cancelled = c.Cancelled;
        const TRunRecord record = TRunOutcome::Record(account, when, c.Code, tally, "why");
        EXPECT_EQ(record.Outcome, c.Outcome);
        EXPECT_EQ(record.Failure, "why");
    }
    // A run that never read the mailbox kept nothing it knows of.
    EXPECT_EQ(TRunOutcome::Record(account, when, TExitCode::Unavailable, TRunTally(), "down").Kept, 0);
    // FailureWords drops the leading "purlox-cli: " and joins the lines with single spaces.
    EXPECT_EQ(TRunOutcome::FailureWords({"purlox-cli: Socket Error # 10061 Connection refused.", "Check the port."}),
              "Socket Error # 10061 Connection refused. Check the port.");
}

}  // namespace
