#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "net/MailboxSession.h"

// The words the window uses for an emptying run: its progress in the title,
// the closing message and the plain sentence added to an error.
namespace RunReport {

// What a run that keeps copies has received: octets of the messages, and the
// listed size of all that are to be received (0 when unknown).
struct TReceived {
    int64_t Octets = 0;
    int64_t Total = 0;
};

// "Purlox - connecting to mail.example.com", "Purlox - deleting 1,234 of
// 10,000", ...; "Purlox" once the run is done. With `received`, deleting
// says the bytes too: "Purlox - deleting 1,234 of 10,000, 4.1 MB of 39.2 MB
// received".
std::string ProgressTitle(TSessionStage stage, int64_t done, int64_t total, const std::string& server,
                          const std::optional<TReceived>& received = std::nullopt);

// The message that ends a run that got past the login or was cancelled; empty
// when the run ended before the login without being cancelled (the error says
// it all then). Only a "Quit" the server confirmed makes removals.
std::string ClosingMessage(const TEmptyResult& result, const std::string& server);
// The closing message with the copies' sentence on a line of its own
// (report/KeptCopiesReport.h), when copies were asked for and the run
// logged in: what the window tells at the end of a run.
std::string ClosingMessageWithCopies(const TEmptyResult& result, const std::string& server);

// One sentence in everyday words for the common causes, naming the server;
// empty for the rest.
std::string FailureSentence(TSessionFailure failure, const std::string& server, const std::string& cause,
                            const TSessionSettings& settings);

// The sentence for a failure that has no sentence of its own.
std::string GeneralFailureSentence(const std::string& server);

// FailureSentence, or GeneralFailureSentence for a failure without its own:
// what the failure box and the history lead with.
std::string PlainFailureSentence(TSessionFailure failure, const std::string& server, const std::string& cause,
                                 const TSessionSettings& settings);

// What the window says when "POP3 Server:" is empty.
extern const char* const ServerNeededText;

}  // namespace RunReport
