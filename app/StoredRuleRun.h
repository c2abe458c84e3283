#pragma once

#include "accounts/Account.h"
#include "net/MailboxSession.h"

// What an account's unattended run does in its session, on the session's
// thread: the stored rule applied without a question, by unique id, with the
// account's copies kept, exactly as the list window deletes what its rules
// chose. "Every message" empties the mailbox as "Empty Mailbox !" does; a
// selection reads the overview, chooses with it at `now` and deletes the
// chosen messages by identity in a new session (TCopyKeeper either way).
// An account without a rule is never given here: the caller refuses it.
class TStoredRuleRun {
public:
    static TEmptyResult Run(TMailboxSession& session, const TAccount& account, TSchedule::TTime now);
};
