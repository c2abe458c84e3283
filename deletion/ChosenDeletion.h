#pragma once

#include <vector>

#include "mail/MailboxMessage.h"
#include "net/DeletionTargets.h"
#include "net/MailboxSession.h"
#include "net/MessageSink.h"

// What both programs send a session to do when they delete: every message
// or the chosen ones, each saved first when there is somewhere to keep it,
// and the chosen messages as a deletion finds them again. The one place
// where the overview's messages (mail/) meet the session's deletions (net/).
class TChosenDeletion {
public:
    // A message of the overview as the deletion finds it again: number,
    // unique id, size and Message-ID.
    static TChosenMessage ChosenOf(const TMailboxMessage& message);
    // Empty() (`chosen` null) or DeleteChosen(), or with `copies` set
    // EmptyKeepingCopies() into it; Message-IDs read as the overview reads
    // them (TMessageSummary).
    static TEmptyResult Run(TMailboxSession& session, const std::vector<TChosenMessage>* chosen,
                            TMessageSink* copies);
};
