/*
 * Builds the words a run shows: the progress window's title, the closing message after an
 * emptying, and the sentence for each kind of session failure. ClosingMessage picks one case in
 * order (a recheck, a cancel, no login, a confirmed QUIT, otherwise nothing removed), and
 * ClosingMessageWithCopies adds the kept-copies sentence to it. FailureSentence gives a specific
 * sentence for the failures it knows and an empty one for the rest, which PlainFailureSentence
 * turns into the general sentence.
 */
#include "report/RunReport.h"

#include <string>

#include "net/ResponseCode.h"
#include "platform/core/Amounts.h"
#include "platform/core/Translation.h"
#include "report/KeptCopiesReport.h"
#include "report/RecheckReport.h"

namespace RunReport {

const char* const ServerNeededText = TrNoop(
    "Please type the name of your POP3 mail server (for example pop.example.com) in \"POP3 Server:\" first.");

namespace {

// Rounds up to whole seconds: 1500 ms gives "2", 1000 gives "1" and 0 gives "0".
std::string Seconds(int milliseconds) {
    return std::to_string((milliseconds + 999) / 1000);
}

// Why nothing was removed, as the end of "No messages were removed: ...".
std::string WhyNothingWasRemoved(const TEmptyResult& result, const std::string& server) {
    // The error's own words, without the code line of a socket error.
    const std::string& cause = result.Error && !result.Error.Words.empty() ? result.Error.Words : result.Cause;
    // When no failure is recorded but QUIT was not confirmed, the only cause given is that the
    // session could not be ended after the cancel.
    switch (result.Failure) {
        case TSessionFailure::NotConfirmed:
            return TrFormat("{0} did not confirm the end of the session ({1})", server, result.QuitReply);
        case TSessionFailure::ConnectionLost:
            return TrFormat("the connection to {0} was lost ({1})", server, cause);
        case TSessionFailure::TimedOut:
            return TrFormat("{0} stopped answering ({1})", server, cause);
        case TSessionFailure::None:
            return TrFormat("{0} did not answer in time after the cancel, so the session could not be ended", server);
        default:
            return TrFormat("the session with {0} failed ({1})", server, cause);
    }
}

// Each code that asks to come back later says why in its own words.
std::string TryLaterSentence(const std::string& server, const std::string& code) {
    // Any code other than these two, including no code at all, gets the general wording about a
    // mailbox in use or a login that came too soon.
    if (code == "LOGIN-DELAY") {
        return TrFormat(
            "The mail server {0} asks you to wait before you log in again: the last login came too soon before this "
            "one.",
            server);
    }
    if (code == "SYS/TEMP") {
        return TrFormat(
            "The mail server {0} reports a passing failure of its own; try again later. It is not about your user id "
            "or password.",
            server);
    }
    return TrFormat(
        "The mail server {0} asks you to try again later: the mailbox is in use or a login came too soon after the "
        "last one.",
        server);
}

// A sentence ending in a closing bracket (the cause quoted) needs no full stop.
std::string EndSentence(std::string text) {
    // Example: "...was lost (reset by peer)" stays as it is, while "...could not be ended" gets a
    // full stop; an empty text stays empty.
    if (!text.empty() && text.back() != ')') {
        text += '.';
    }
    return text;
}

// ", 4.1 MB of 39.2 MB received"; nothing without copies being kept.
std::string ReceivedText(const std::optional<TReceived>& received) {
    if (!received) {
        return std::string();
    }
    // A total of zero means the full size is not known, so only what has arrived is given.
    if (received->Total > 0) {
        return TrFormat(", {0} of {1} received", ApproximateSize(received->Octets), ApproximateSize(received->Total));
    }
    return TrFormat(", {0} received", ApproximateSize(received->Octets));
}

std::string CancelledMessage(const TEmptyResult& result, const std::string& server) {
    // Without a login, no message could have been marked for removal.
    if (!result.LoggedIn) {
        return Tr("Cancelled: nothing was removed.");
    }
    // In POP3, deletions take effect only once the server confirms QUIT, so the counts are told
    // only then. Otherwise the message says none were removed and why.
    if (result.QuitConfirmed) {
        return TrPluralFormat(
            "Cancelled: {0} messages have been removed from your inbox, {1} remain on the server.",
            "Cancelled: {0} messages have been removed from your inbox, {1} remain on the server.",
            static_cast<uint64_t>(result.Removed()), GroupedNumber(result.Removed()),
            GroupedNumber(result.Remaining()));
    }
    return EndSentence(
        TrFormat("Cancelled: no messages were removed, because {0}", WhyNothingWasRemoved(result, server)));
}

}  // namespace

std::string ProgressTitle(TSessionStage stage, int64_t done, int64_t total, const std::string& server,
                          const std::optional<TReceived>& received) {
    // Done, and any stage not listed, give the bare title.
    switch (stage) {
        case TSessionStage::Connecting:
            return TrFormat("Purlox - connecting to {0}", server);
        case TSessionStage::Counting:
            return TrFormat("Purlox - counting the messages on {0}", server);
        case TSessionStage::Deleting:
            return TrFormat("Purlox - deleting {0} of {1}", GroupedNumber(done), GroupedNumber(total)) +
                   ReceivedText(received);
        case TSessionStage::Quitting:
            return TrFormat("Purlox - ending the session with {0}", server);
        case TSessionStage::Done:
            break;
    }
    return "Purlox";
}

std::string ClosingMessage(const TEmptyResult& result, const std::string& server) {
    // A recheck is told first, since it settles what was removed; a cancel only adds "Cancelled."
    // in front of it.
    if (result.Recheck != TRecheck::None) {
        return (result.Cancelled ? Tr("Cancelled.") + " " : std::string()) + RecheckSentence(result);
    }
    if (result.Cancelled) {
        return CancelledMessage(result, server);
    }
    // A run that neither was cancelled nor logged in gets no closing message at all.
    if (!result.LoggedIn) {
        return std::string();
    }
    if (result.QuitConfirmed) {
        // The English is the same for one message: the sentence is known by heart.
        return TrPluralFormat("{0} messages have been removed from your inbox!",
                              "{0} messages have been removed from your inbox!",
                              static_cast<uint64_t>(result.Removed()), result.Removed());
    }
    return EndSentence(TrFormat("No messages were removed: {0}", WhyNothingWasRemoved(result, server)));
}

std::string ClosingMessageWithCopies(const TEmptyResult& result, const std::string& server) {
    std::string closing = ClosingMessage(result, server);
    // The copies sentence is added on its own line, or stands alone when there is no closing
    // message, and only after a login.
    if (const std::string copies = KeptCopiesSentence(result); !copies.empty() && result.LoggedIn) {
        closing += (closing.empty() ? "" : "\n") + copies;
    }
    return closing;
}

std::string FailureSentence(TSessionFailure failure, const std::string& server, const std::string& cause,
                            const TSessionSettings& settings) {
    switch (failure) {
        case TSessionFailure::HostNotFound:
            return TrFormat("The mail server \"{0}\" was not found: check its name in \"POP3 Server:\".", server);
        case TSessionFailure::CannotConnect:
            return TrFormat(
                "The mail server {0} refused the connection or cannot be reached: check its name, and that it takes "
                "POP3 on port {1}.",
                server, settings.Port);
        // The timeouts come from the run's settings in milliseconds and are rounded up to seconds
        // by Seconds.
        case TSessionFailure::TimedOut:
            return TrFormat("The mail server {0} gave no answer in time ({1} s to connect, {2} s for each reply).",
                            server, Seconds(settings.ConnectTimeout), Seconds(settings.ReadTimeout));
        case TSessionFailure::ConnectionLost:
            return TrFormat("The connection to the mail server {0} was lost.", server);
        case TSessionFailure::LoginRefused:
            // The server's reply is quoted so that the person sees the server's own words.
            return TrFormat("The mail server {0} did not accept the user id and password (it said \"{1}\").", server,
                            cause);
        case TSessionFailure::TryLater:
            // The response code read from the server's reply picks the wording.
            return TryLaterSentence(server, TResponseCode::Of(cause).Code);
        case TSessionFailure::ServerFailure:
            return TrFormat("The mail server {0} reports a failure of its own; it is not about your user id or password.",
                            server);
        case TSessionFailure::EncryptionMissing:
            return TrFormat(
                "The mail server {0} offered encryption before and does not now: someone between you and the server "
                "may be removing it to read your password, which was not sent.",
                server);
        case TSessionFailure::PlaintextRefused:
            return TrFormat(
                "The mail server {0} offers no encryption, and sending the password in plain text was not agreed to.",
                server);
        default:
            return std::string();
    }
}

std::string GeneralFailureSentence(const std::string& server) {
    return TrFormat("Purlox could not finish the session with the mail server {0}; the reason is given below.", server);
}

std::string PlainFailureSentence(TSessionFailure failure, const std::string& server, const std::string& cause,
                                 const TSessionSettings& settings) {
    const std::string sentence = FailureSentence(failure, server, cause, settings);
    return sentence.empty() ? GeneralFailureSentence(server) : sentence;
}

}  // namespace RunReport
