#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

// What one run of an account did: a line of the history, and what a notice
// is made from.
struct TRunRecord {
    enum class TOutcome {
        // Every chosen message found again was removed (or none was chosen).
        Succeeded,
        // Stopped by the person (Cancel, Ctrl+C); what was marked before is removed.
        Cancelled,
        // The run failed; Failure says why.
        Failed,
        // Not started: no rule stored, another run going, a password missing.
        Refused,
    };

    // When the run started.
    std::chrono::sys_seconds When{};
    std::string Account;
    // The rule in words ("older than 30 days", "every message").
    std::string Rule;
    // How many messages were on the server, chosen, removed and kept.
    int64_t Total = 0;
    int64_t Chosen = 0;
    int64_t Removed = 0;
    int64_t Kept = 0;
    // The octets of the removed messages.
    int64_t Bytes = 0;
    // Copies saved before deleting.
    int64_t Copies = 0;
    TOutcome Outcome = TOutcome::Succeeded;
    // The failure's words; empty on success.
    std::string Failure;
    // The user id the account logs in as, for the notice ("from you@example.com").
    std::string User;
    // Started by a schedule (the window's or a timer's), not by a person.
    bool Scheduled = false;

    // "succeeded", "cancelled", "failed", "refused".
    static const char* OutcomeName(TOutcome outcome) noexcept;
    // The reverse; Failed for a name it does not know.
    static TOutcome OutcomeNamed(std::string_view name) noexcept;

    bool operator==(const TRunRecord&) const = default;
};
