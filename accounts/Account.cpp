/*
 * Checks and compares account names, and works out when an account's schedule is measured from.
 * CheckName throws EAccountError for any name outside the allowed form. SameName folds case byte
 * by byte. ScheduleAt picks the starting moment before passing it to TSchedule::StateAt.
 */
#include "accounts/Account.h"

#include <cctype>

#include "platform/core/Translation.h"

namespace {

constexpr size_t MaxNameLength = 64;

bool AllowedInName(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '_' || c == '-' || c == '@' ||
           c == '+';
}

}  // namespace

void TAccount::CheckName(std::string_view name) {
    // A name starting with '-', or the names "." and "..", are refused even though their
    // characters are allowed; a name of 65 characters fails on length alone.
    bool allowed = !name.empty() && name.size() <= MaxNameLength && name.front() != '-' && name != "." &&
                   name != "..";
    for (char c : name) {
        allowed = allowed && AllowedInName(c);
    }
    if (!allowed) {
        throw EAccountError(TrFormat(
            "'{0}' cannot name an account: use 1 to 64 letters, digits and . _ - @ +, not starting with -", name));
    }
}

bool TAccount::SameName(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

TSchedule::TState TAccount::ScheduleAt(TSchedule::TTime now, std::optional<TSchedule::TTime> logOn) const {
    // A schedule set after the last run counts from when it was set: setting
    // one never starts a run for the slots before it.
    TSchedule::TTime since = LastRun.value_or(ScheduledSince.value_or(now));
    // Example: last run at 100 s and schedule set at 200 s. Since starts at 100 and then moves to
    // 200, so the slots between them bring no run.
    if (ScheduledSince && *ScheduledSince > since) {
        since = *ScheduledSince;
    }
    return Schedule.StateAt(since, now, logOn);
}
