#pragma once

#include <string>

class TIdPOP3;

// The Empty Mailbox command: log in to the POP3 server named by the server
// field (see TServerAddress for its forms, TLS included), mark every
// message for deletion and end the session with "Quit" so that the server
// removes them, then tell the user how many deletions the server accepted.
// Runs on the GUI thread; between two deletions it lets the window process its
// events, which is how "Cancel" (RequestCancel) reaches the running loop.
//
// Throws whatever the POP3 client throws (every failure derives from
// Exception): a failed log-in before anything else is shown, a failed status
// query or "Quit" after the closing message. The screen cursor is back to what
// it was on every way out.

// Set by RequestCancel, read by the deletion loop; cleared when the main window
// is created and at every counting step.
extern bool CancelRequested;

// The run itself (the handler of "Empty Mailbox !"). A server field that
// cannot be used raises EInvalidServerAddress before anything else; then it
// asks for confirmation; a request that comes while a run is still going is
// ignored. A certificate that cannot be verified is offered for trust
// (app/TrustPrompt); declining ends the run quietly.
void EmptyMailbox(TIdPOP3& pop, const std::string& server, const std::string& userId, const std::string& password);

// The handler of "Cancel": asks a running deletion loop to stop before its next
// message, then lets the application process its pending events once.
void RequestCancel();

// True from the moment a run was confirmed until it has ended.
bool EmptyMailboxRunning();
