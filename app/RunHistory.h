#pragma once

#include <optional>
#include <string>

#include "accounts/RunRecord.h"
#include "net/MailboxSession.h"

// The history record of a run the window made (Empty Mailbox, the list
// window's deletion, a scheduled or "Run now" run), and its addition to the
// history file (accounts/History).
class TRunHistory {
public:
    // `run` names the run (When, Account, Rule, User, Scheduled); the rest
    // comes from the result: the counts, the outcome, and for a failure the
    // plain sentence about it followed by the session's own text.
    static TRunRecord RecordOf(TRunRecord run, const TEmptyResult& result, const TSessionSettings& settings);

    // Appends it. A history that cannot be written is let go: the run's own
    // report (a box, a notice) has been given, and matters more.
    static void Add(const TRunRecord& record);
    // The two at once.
    static void Add(const TRunRecord& run, const TEmptyResult& result, const TSessionSettings& settings);

    // The record a run of the window's fields starts with: named by its
    // account (AccountOf), else by the user and server themselves; started
    // now, by a person.
    static TRunRecord WindowRun(const std::string& server, const std::string& user, const std::string& rule,
                                const std::optional<std::string>& account);
    // The account stored with that server (as host and port) and user (the
    // first such); nothing when none is, or the store cannot be read.
    static std::optional<std::string> AccountOf(const std::string& server, const std::string& user);

    // The words of a failed session: the plain sentence, then its exact
    // text (for the history and the notice).
    static std::string FailureWords(const TEmptyResult& result, const TSessionSettings& settings);
};
