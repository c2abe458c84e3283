// What follows a session (TAfterSession): the questions, "settled" and
// "failed", decided once for the window, the list window and purlox-cli.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "report/AfterSession.h"

namespace {

using TQuestion = TAfterSession::TQuestion;

// Gives a certificate whose only set field is a non-empty fingerprint, so `Error.Certificate`
// holds a value in the cases that assign it.
TIdCertificateFacts SomeCertificate() {
    TIdCertificateFacts facts;
    facts.Fingerprint = "AB:CD";
    return facts;
}

// Four messages to go; a lost answer to "Quit", and a second count that left
// `remaining` of them on the server.
TEmptyResult LostQuitRechecked(int32_t remaining) {
    // Every counted message was accepted for deletion (4 of 4), but the answer to Quit was lost,
    // so the failure is `NotConfirmed`. The finished recount then decides the case. With 0
    // remaining it is settled, and with 1 or 4 it has failed, as the settled table below expects.
    TEmptyResult result;
    result.LoggedIn = true;
    result.Counted = true;
    result.Count = 4;
    result.Accepted = 4;
    result.QuitReplyLost = true;
    result.Failure = TSessionFailure::NotConfirmed;
    result.Error.Raised = true;
    result.Recheck = TRecheck::Done;
    result.RecheckedCount = remaining;
    return result;
}

// `Make` edits a default-built outcome. `PlaintextAnswered` is passed as the second argument of
// `TAfterSession::Of`.
struct TQuestionCase {
    const char* Name;
    std::function<void(TSessionOutcome&)> Make;
    bool PlaintextAnswered;
    TQuestion Expected;
};

class AfterSessionQuestion : public ::testing::TestWithParam<TQuestionCase> {};

// Each case starts from a default `TSessionOutcome`, which the Success case shows leaves no
// question.
TEST_P(AfterSessionQuestion, AsksAtMostTheOneQuestionTheOutcomeLeaves) {
    TSessionOutcome outcome;
    GetParam().Make(outcome);
    EXPECT_EQ(TAfterSession::Of(outcome, GetParam().PlaintextAnswered).Question, GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, AfterSessionQuestion,
    ::testing::Values(
        TQuestionCase{"Success", [](TSessionOutcome&) {}, false, TQuestion::None},
        TQuestionCase{"PlaintextNotYetAnswered",
                      [](TSessionOutcome& o) { o.Failure = TSessionFailure::PlaintextRefused; }, false,
                      TQuestion::Plaintext},
        TQuestionCase{"PlaintextAnsweredBefore",
                      [](TSessionOutcome& o) { o.Failure = TSessionFailure::PlaintextRefused; }, true, TQuestion::None},
        TQuestionCase{"PlaintextButCancelled",
                      [](TSessionOutcome& o) {
                          // A cancel outweighs the refused plaintext login: no question is asked,
                          // even though plaintext was never answered.
                          o.Failure = TSessionFailure::PlaintextRefused;
                          o.Cancelled = true;
                      },
                      false, TQuestion::None},
        TQuestionCase{"CertificateBeforeTheLogin",
                      [](TSessionOutcome& o) {
                          // Not logged in, an error raised, and a certificate attached: this
                          // combination is expected to ask Trust.
                          o.Failure = TSessionFailure::Tls;
                          o.Error.Raised = true;
                          o.Error.Certificate = SomeCertificate();
                      },
                      false, TQuestion::Trust},
        TQuestionCase{"CertificateAfterTheLogin",
                      [](TSessionOutcome& o) {
                          // Here `LoggedIn` is set and `Error.Raised` is not. With the same
                          // certificate, no question is expected.
                          o.Failure = TSessionFailure::Tls;
                          o.LoggedIn = true;
                          o.Error.Certificate = SomeCertificate();
                      },
                      false, TQuestion::None},
        TQuestionCase{"TlsFailureWithoutACertificate",
                      [](TSessionOutcome& o) { o.Failure = TSessionFailure::Tls; }, false, TQuestion::None},
        TQuestionCase{"LoginRefused", [](TSessionOutcome& o) { o.Failure = TSessionFailure::LoginRefused; }, false,
                      TQuestion::None}),
    [](const ::testing::TestParamInfo<TQuestionCase>& info) { return std::string(info.param.Name); });

// `RememberTls` follows `TlsSetUp` alone: a refused login does not clear it, and a default outcome
// gives false.
TEST(AfterSession, RemembersTlsWhateverElseHappened) {
    TSessionOutcome outcome;
    outcome.TlsSetUp = true;
    outcome.Failure = TSessionFailure::LoginRefused;
    EXPECT_TRUE(TAfterSession::Of(outcome, false).RememberTls);
    EXPECT_FALSE(TAfterSession::Of(TSessionOutcome(), false).RememberTls);
}

// `Settled` and `Failed` are the two flags expected from `TAfterSession::Of` for `Result`.
struct TSettledCase {
    const char* Name;
    TEmptyResult Result;
    bool Settled;
    bool Failed;
};

class AfterSessionSettled : public ::testing::TestWithParam<TSettledCase> {};

TEST_P(AfterSessionSettled, ALostQuitIsSettledOnlyWhenTheSecondCountShowsEveryMessageGone) {
    const TAfterSession after = TAfterSession::Of(GetParam().Result, false);
    EXPECT_EQ(after.Settled, GetParam().Settled);
    EXPECT_EQ(after.Failed, GetParam().Failed);
}

// Changes only `Failure`, keeping the rest of the lost-Quit setup. A recount of 0 with
// `ConnectionLost` is then expected to fail, not settle.
TEmptyResult WithFailure(TEmptyResult result, TSessionFailure failure) {
    result.Failure = failure;
    return result;
}

// Built from a recount of 0, so only `Recheck` being `Failed` differs from the settled case.
TEmptyResult RecheckFailed() {
    TEmptyResult result = LostQuitRechecked(0);
    result.Recheck = TRecheck::Failed;
    return result;
}

// A default result is neither settled nor failed. Each lost-Quit variant is failed, except a
// finished recount of 0 with the `NotConfirmed` failure unchanged.
INSTANTIATE_TEST_SUITE_P(
    Results, AfterSessionSettled,
    ::testing::Values(TSettledCase{"NoFailure", TEmptyResult(), false, false},
                      TSettledCase{"EveryMessageGone", LostQuitRechecked(0), true, false},
                      TSettledCase{"SomeStillThere", LostQuitRechecked(1), false, true},
                      TSettledCase{"NoneGone", LostQuitRechecked(4), false, true},
                      TSettledCase{"SecondCountFailed", RecheckFailed(), false, true},
                      TSettledCase{"OtherFailureDespiteTheCount",
                                   WithFailure(LostQuitRechecked(0), TSessionFailure::ConnectionLost), false, true}),
    [](const ::testing::TestParamInfo<TSettledCase>& info) { return std::string(info.param.Name); });

}  // namespace
