#pragma once

#include <string>

#include "net/MailboxSession.h"

// The end of a run that kept copies (TEmptyResult::Copies), in words, the
// same for purlox-cli and the window: "12 saved and removed; saving failed
// at message 13 (No space left on device); 7 stay on the server." Empty when
// no copies were asked for.
std::string KeptCopiesSentence(const TEmptyResult& result);
