#pragma once

#include <functional>
#include <string>

class TIdPOP3;

// The Empty Mailbox command: log in to the POP3 server named by the server
// field (see TServerAddress for its forms, TLS included), mark every message
// for deletion (several at a time when the server allows it) and end the
// session with "Quit" so that the server removes them, then tell the user what
// the server really removed.
//
// The session runs on a worker thread (TMailboxSession); the window's thread
// waits for it in an event loop of its own, so the window repaints and answers
// the whole time, and the command returns once the run has ended and its
// boxes were shown. Progress goes to `showStatus` (at most about ten times a
// second, on the window's thread), "Purlox" at the end.
//
// Errors are shown here, not raised: a plain sentence first, then the
// exception's own text, exactly. The screen cursor is back to what it was on
// every way out.

// Set by RequestCancel; cleared when the main window is created and when a run
// starts.
extern bool CancelRequested;

// The run itself (the handler of "Empty Mailbox !"). An empty server field is
// asked for first; a server field that cannot be used raises
// EInvalidServerAddress before anything else; then confirmation; a request
// that comes while a run is still going is ignored. A session `pop` still
// holds is ended first. A certificate that cannot be verified is offered for
// trust (app/TrustPrompt) and the run starts again with it trusted; declining
// ends the run quietly.
//
// The closing message is offered to `tellUnseen` first: it returns true when
// it told the user itself (the window cannot be seen, or the program is
// ending), and no box is shown then.
void EmptyMailbox(TIdPOP3& pop, const std::string& server, const std::string& userId, const std::string& password,
                  const std::function<void(const std::string& status)>& showStatus = {},
                  const std::function<bool(const std::string& closing)>& tellUnseen = {});

// The handler of "Cancel" (and of closing the window during a run): the
// running session sends no further deletion and ends with "Quit"; acts at
// once, even while the session waits for the server.
void RequestCancel();

// Closing the window during a run: cancels it as RequestCancel does and lets
// the program end once the run has ended (its closing message then does not
// wait for the user). Without a run the program is told to end at once.
void CancelAndEndProgram();

// True from the moment a run was confirmed until it has ended.
bool EmptyMailboxRunning();
