#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "accounts/Schedule.h"

// What changes with every run of an account, kept apart from its settings:
// in $XDG_STATE_HOME/purlox/accounts/NAME.json (the name in lower case), so
// that the settings file (which people keep with their dotfiles) does not
// change at every run, and runs of many accounts at once do not queue for
// its lock. A missing or unreadable file is a state with nothing in it.
struct TAccountState {
    // When the last run started.
    std::optional<TSchedule::TTime> LastRun;
    // The failure last told in a notice (TRunNotice).
    std::optional<std::string> NotifiedFailure;

    static TAccountState Read(std::string_view accountName);
    // Replaces the file in one step. Raises Exception with the system's
    // reason when it cannot be written.
    static void Write(std::string_view accountName, const TAccountState& state);
    static void Forget(std::string_view accountName);

    static std::string PathOf(std::string_view accountName);
};
