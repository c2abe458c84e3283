/*
 * Builds the English wording the window shows for an emptying run: the title while the run goes,
 * the message that closes it, and a plain sentence for a failure. Every text is made from a
 * TEmptyResult or a failure kind plus the server's name. Counts go through WithThousands for their
 * commas. The closing message tries its cases in a fixed order and, when the quit was not
 * confirmed, takes the reason from WhyNothingWasRemoved, which EndSentence finishes.
 * FailureSentence covers the common failures and returns empty for the rest, which
 * GeneralFailureSentence is worded for.
 */
#include "app/RunReport.h"

#include <string>

#include "net/ChoiceReport.h"
#include "net/ResponseCode.h"

namespace RunReport {

const char* const ServerNeededText =
    "Please type the name of your POP3 mail server (for example pop.example.com) in \"POP3 Server:\" first.";

namespace {

const char* const RemovedSuffix = " messages have been removed from your inbox!";

// Rounds up to whole seconds, so 1500 ms reads "2", 1000 reads "1" and even 1 ms reads "1"; only 0
// gives "0".
std::string Seconds(int milliseconds) {
    return std::to_string((milliseconds + 999) / 1000);
}

// Why nothing was removed, as the end of "No messages were removed: ...".
std::string WhyNothingWasRemoved(const TEmptyResult& result, const std::string& server) {
    // The error's own words, without the code line of a socket error.
    const std::string& cause = result.Error && !result.Error.Words.empty() ? result.Error.Words : result.Cause;
    // An unconfirmed quit quotes the server's quit reply rather than the cause. The other cases
    // quote the cause chosen above, where an error carrying its own words wins over result.Cause.
    switch (result.Failure) {
        case TSessionFailure::NotConfirmed:
            return server + " did not confirm the end of the session (" + result.QuitReply + ")";
        case TSessionFailure::ConnectionLost:
            return "the connection to " + server + " was lost (" + cause + ")";
        case TSessionFailure::TimedOut:
            return server + " stopped answering (" + cause + ")";
        case TSessionFailure::None:
            return server + " did not answer in time after the cancel, so the session could not be ended";
        default:
            return "the session with " + server + " failed (" + cause + ")";
    }
}

// Each code that asks to come back later says why in its own words.
std::string TryLaterSentence(const std::string& server, const std::string& code) {
    // The code is the one TResponseCode::Of found in the server's text; any other code, or none,
    // gets the general try-later sentence at the end.
    if (code == "LOGIN-DELAY") {
        return "The mail server " + server +
               " asks you to wait before you log in again: the last login came too soon before this one.";
    }
    if (code == "SYS/TEMP") {
        return "The mail server " + server +
               " reports a passing failure of its own; try again later. It is not about your user id or password.";
    }
    return "The mail server " + server +
           " asks you to try again later: the mailbox is in use or a login came too soon after the last one.";
}

// A sentence ending in a closing bracket (the cause quoted) needs no full stop.
std::string EndSentence(std::string text) {
    // Only a closing bracket suppresses the full stop: "... was lost (timeout)" stays as it is,
    // while "... could not be ended" gets one; an empty text stays empty.
    if (!text.empty() && text.back() != ')') {
        text += '.';
    }
    return text;
}

// ", 4.1 MB of 39.2 MB received"; nothing without copies being kept.
std::string ReceivedText(const std::optional<TReceived>& received) {
    // Without a TReceived the run keeps no copies, so the title carries no size at all.
    if (!received) {
        return std::string();
    }
    // A Total of 0 or less drops the " of ..." part, leaving only the received size before "
    // received".
    return ", " + ApproximateSize(received->Octets) +
           (received->Total > 0 ? " of " + ApproximateSize(received->Total) : std::string()) + " received";
}

}  // namespace

// Walks the digits from left to right and puts a comma before each digit that has a multiple of
// three digits after it; a leading minus is copied first and not counted. For -1234567 the string
// has 8 characters, so commas go before index 2 and 5, giving "-1,234,567".
std::string WithThousands(int64_t value) {
    const std::string digits = std::to_string(value);
    const size_t sign = value < 0 ? 1 : 0;
    std::string result = digits.substr(0, sign);
    for (size_t k = sign; k < digits.size(); ++k) {
        if (k > sign && (digits.size() - k) % 3 == 0) {
            result += ',';
        }
        result += digits[k];
    }
    return result;
}

std::string ProgressTitle(TSessionStage stage, int64_t done, int64_t total, const std::string& server,
                          const std::optional<TReceived>& received) {
    // Only the deleting stage shows counts and the received size; Done, and any value not listed,
    // fall through to the bare name.
    switch (stage) {
        case TSessionStage::Connecting:
            return "Purlox - connecting to " + server;
        case TSessionStage::Counting:
            return "Purlox - counting the messages on " + server;
        case TSessionStage::Deleting:
            return "Purlox - deleting " + WithThousands(done) + " of " + WithThousands(total) + ReceivedText(received);
        case TSessionStage::Quitting:
            return "Purlox - ending the session with " + server;
        case TSessionStage::Done:
            break;
    }
    return "Purlox";
}

std::string ClosingMessage(const TEmptyResult& result, const std::string& server) {
    // A recheck outcome wins over everything, prefixed with "Cancelled. " when the run was
    // cancelled. Then come the cancelled cases, then empty for a run that never logged in, and
    // last the removed count or the reason nothing was removed.
    if (result.Recheck != TRecheck::None) {
        return (result.Cancelled ? "Cancelled. " : "") + RecheckSentence(result);
    }
    if (result.Cancelled) {
        if (!result.LoggedIn) {
            return "Cancelled: nothing was removed.";
        }
        // Removals are reported only when the server confirmed the quit; otherwise the message
        // says none were removed and gives the reason.
        if (result.QuitConfirmed) {
            return "Cancelled: " + WithThousands(result.Removed()) + " messages have been removed from your inbox, " +
                   WithThousands(result.Remaining()) + " remain on the server.";
        }
        return EndSentence("Cancelled: no messages were removed, because " + WhyNothingWasRemoved(result, server));
    }
    if (!result.LoggedIn) {
        return std::string();
    }
    if (result.QuitConfirmed) {
        return std::to_string(result.Removed()) + RemovedSuffix;
    }
    return EndSentence("No messages were removed: " + WhyNothingWasRemoved(result, server));
}

std::string FailureSentence(TSessionFailure failure, const std::string& server, const std::string& cause,
                            const TSessionSettings& settings) {
    // Each sentence names the server and what to check. TimedOut spells out both limits in
    // rounded-up seconds, so 10000 and 30000 ms read "10 s to connect, 30 s for each reply".
    switch (failure) {
        case TSessionFailure::HostNotFound:
            return "The mail server \"" + server + "\" was not found: check its name in \"POP3 Server:\".";
        case TSessionFailure::CannotConnect:
            return "The mail server " + server +
                   " refused the connection or cannot be reached: check its name, and that it takes POP3 on port " +
                   std::to_string(settings.Port) + ".";
        case TSessionFailure::TimedOut:
            return "The mail server " + server + " gave no answer in time (" + Seconds(settings.ConnectTimeout) +
                   " s to connect, " + Seconds(settings.ReadTimeout) + " s for each reply).";
        case TSessionFailure::ConnectionLost:
            return "The connection to the mail server " + server + " was lost.";
        case TSessionFailure::LoginRefused:
            return "The mail server " + server + " did not accept the user id and password (it said \"" + cause +
                   "\").";
        case TSessionFailure::TryLater:
            return TryLaterSentence(server, TResponseCode::Of(cause).Code);
        case TSessionFailure::ServerFailure:
            return "The mail server " + server +
                   " reports a failure of its own; it is not about your user id or password.";
        case TSessionFailure::EncryptionMissing:
            return "The mail server " + server +
                   " offered encryption before and does not now: someone between you and the server may be removing "
                   "it to read your password, which was not sent.";
        case TSessionFailure::PlaintextRefused:
            return "The mail server " + server +
                   " offers no encryption, and sending the password in plain text was not agreed to.";
        // Empty for every failure not listed above, the case GeneralFailureSentence is worded for.
        default:
            return std::string();
    }
}

std::string GeneralFailureSentence(const std::string& server) {
    return "Purlox could not finish the session with the mail server " + server + "; the reason is given below.";
}

}  // namespace RunReport
