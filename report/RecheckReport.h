#pragma once

#include <string>

#include "net/MailboxSession.h"

// What the second count of an emptying found, in words: "The server did not
// confirm the end of the session. Checked again: 0 messages remain on the
// server, so all 400 were removed."; empty when there was none.
std::string RecheckSentence(const TEmptyResult& result);
