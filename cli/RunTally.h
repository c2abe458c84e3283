#pragma once

#include <cstdint>

// What a run of empty (every message, or those a selection chose) chose and
// did, in numbers, for the history of an account's runs
// (TCliProgram::LastTally).
struct TRunTally {
    // The overview was read: the numbers below mean something.
    bool Read = false;
    int64_t Total = 0;
    int64_t Chosen = 0;
    int64_t Removed = 0;
    // The octets of the removed messages, as the overview listed them;
    // counted only when every chosen message found again went.
    int64_t Bytes = 0;
    int64_t Copies = 0;
    bool Cancelled = false;
};
