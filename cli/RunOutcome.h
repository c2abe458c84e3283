#pragma once

#include <string>
#include <vector>

#include "accounts/Account.h"
#include "accounts/RunRecord.h"
#include "cli/ExitCode.h"
#include "cli/RunTally.h"

// What a run of an account comes to: its history record, and how bad its
// status is beside the others' when several accounts run.
class TRunOutcome {
public:
    // The record of a run that started at `when` and ended with `code`;
    // `failure` (the run's own words for what went wrong) is kept only for a
    // run that did not succeed.
    static TRunRecord Record(const TAccount& account, TSchedule::TTime when, TExitCode code, const TRunTally& tally,
                             const std::string& failure);
    // The problems a run told, as one text, without the program's name.
    static std::string FailureWords(const std::vector<std::string>& problems);

    // The status of several runs together: 0 when all are 0, else the worst
    // by this order, worst first: 64 (no such account, a command line that
    // cannot be carried out), 78 (no rule), 66 (no password), 73 and 74 (the
    // copies), 77 (login or certificate refused), 76 (protocol), 68 (unknown
    // server), 69 (unreachable), 75 (try again: time-out, interrupted,
    // another run going), 1. What needs a person's fix comes before what may
    // go by itself.
    static TExitCode Worst(TExitCode a, TExitCode b);

private:
    static int Rank(TExitCode code);
};
