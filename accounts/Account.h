#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "accounts/AccountRule.h"
#include "accounts/Schedule.h"
#include "platform/core/Exception.h"

// An account name that cannot be used (empty, too long, a character outside
// the allowed set); the message says what is allowed.
class EAccountError : public Exception {
public:
    using Exception::Exception;
};

// One mailbox Purlox looks after: where it is, how to log in, where copies go
// and what an unattended run removes, and when.
//
// The password itself is not here: it is kept in the desktop's keyring (or,
// without one, encrypted in the settings file), as the window keeps its own,
// and reached through TAccountStore. Commands are kept instead of a
// password when the account prints its secret with one.
struct TAccount {
    // 1 to 64 letters, digits and ". _ - @ +"; compared without regard to
    // case (the settings store's keys are).
    std::string Name;
    // As typed in the window or on the command line ("mail.example.com:995",
    // "pop3s://...").
    std::string Server;
    std::string User;
    // A method as TSaslLogin names it; empty for the strongest both sides
    // have.
    std::string Auth;
    // Run without a shell; its first output line is the password. Empty: the
    // stored password (keyring, or the file without one).
    std::string PasswordCommand;
    // Run without a shell; its first output line is an OAuth 2.0 access token
    // used instead of a password. Empty for none.
    std::string TokenCommand;
    // The folder (Maildir) or file (mbox) a copy of each message goes to
    // before it is deleted; empty keeps no copies.
    std::string ArchivePath;
    // "maildir" or "mbox".
    std::string ArchiveFormat = "maildir";
    // The password may go in plain text to a server that offers no TLS
    // (never to one that has set up TLS before).
    bool AllowPlaintext = false;
    // A certificate fingerprint to accept ("AB:CD:..."); empty for none.
    std::string TrustFingerprint;
    TAccountRule Rule;
    TSchedule Schedule;
    // When the schedule was set; a schedule that never ran is measured from
    // here. Nothing when it is off.
    std::optional<TSchedule::TTime> ScheduledSince;
    // When the last run (manual or scheduled) started; nothing before the first.
    std::optional<TSchedule::TTime> LastRun;

    // Raises EAccountError for a name that cannot be stored.
    static void CheckName(std::string_view name);
    // Names compare as the store compares them: ASCII case folded.
    static bool SameName(std::string_view a, std::string_view b) noexcept;

    // The schedule's state at `now`, from the last run or, before the
    // first, from when the schedule was set (or `now` when that is unknown).
    TSchedule::TState ScheduleAt(TSchedule::TTime now, std::optional<TSchedule::TTime> logOn = std::nullopt) const;
};
