#pragma once

#include <cstdint>
#include <string>

#include "net/MailboxSession.h"

// The words the window uses for an emptying run: its progress in the title,
// the closing message and the plain sentence added to an error. No window
// code here, so that the wording can be tested on its own.
namespace RunReport {

// 1234567 as "1,234,567".
std::string WithThousands(int64_t value);

// "Purlox - connecting to mail.example.com", "Purlox - deleting 1,234 of
// 10,000", ...; "Purlox" once the run is done.
std::string ProgressTitle(TSessionStage stage, int64_t done, int64_t total, const std::string& server);

// The message that ends a run that got past the login or was cancelled; empty
// when the run ended before the login without being cancelled (the error says
// it all then). Only a "Quit" the server confirmed makes removals.
std::string ClosingMessage(const TEmptyResult& result, const std::string& server);

// One sentence in everyday words for the common causes, naming the server;
// empty for the rest.
std::string FailureSentence(TSessionFailure failure, const std::string& server, const std::string& cause,
                            const TSessionSettings& settings);

// The sentence for a failure that has no sentence of its own.
std::string GeneralFailureSentence(const std::string& server);

// What the window says when "POP3 Server:" is empty.
extern const char* const ServerNeededText;

}  // namespace RunReport
