#pragma once

#include <string>
#include <vector>

#include "archive/ArchiveSink.h"
#include "net/DeletionTargets.h"
#include "net/MailboxSession.h"

// The window's deletions with "Keep a copy in..." honoured: when a folder is
// set (TKeptCopiesSetting), each message is saved into that Maildir first and
// deleted only once its copy is flushed (TMailboxSession::EmptyKeepingCopies);
// without one, Empty() or DeleteChosen() (TChosenDeletion either way). The copies are
// kept as the session's account's (server and user), so that one folder can
// serve several accounts. A folder that cannot be made or opened, or is no
// folder at all (a FIFO, a device, a link to nothing), ends the run before
// anything is sent, as a failure of kind Other whose text names the folder.
class TCopyKeeper {
public:
    // `chosen` null: every message.
    static TEmptyResult Run(TMailboxSession& session, const std::vector<TChosenMessage>* chosen);
    // What makes `folder` unfit for the copies, as a sentence for a box
    // ("Copies cannot be kept in F: it is not a regular file or folder.");
    // empty when it is a folder or can become one.
    static std::string ProblemWith(const std::string& folder);
    // The same with the copies going to `path` (an account's own folder or
    // mbox file) rather than the window's folder; empty keeps none.
    static TEmptyResult RunInto(TMailboxSession& session, const std::vector<TChosenMessage>* chosen,
                                const std::string& path, TArchiveFormat format);
};
