#pragma once

#include <memory>

#include "net/MailboxSession.h"

class TIdInterruptibleStack;
class TPop3Client;

// A new client for one connection of a session, on `stack` (which must
// outlive it), with what `settings` say copied into it: the server, the
// login, TLS and the plain-text rules (a loopback server needs no agreement),
// the bounds, every address of the name through the stack's Dial, and no
// Nagle delay (a write of many commands must not wait for the
// acknowledgement of the one before). Its trace is left to the caller.
std::unique_ptr<TPop3Client> NewSessionClient(const TSessionSettings& settings, TIdInterruptibleStack& stack);
