#include "report/SessionReport.h"

#include <algorithm>

#include "net/IdException.h"
#include "net/ResponseCode.h"
#include "net/ServerAddress.h"
#include "platform/core/SysUtils.h"
#include "platform/core/Translation.h"
#include "report/ChoiceReport.h"
#include "report/RecheckReport.h"

namespace {

// What a response code means, as the start of a sentence; empty for a code
// without one of its own.
std::string CodeMeaning(const std::string& code) {
    if (code == "LOGIN-DELAY") {
        return Tr("The server asks to try again later");
    }
    if (code == "IN-USE") {
        return Tr("The mailbox is in use by another session; try again once that has ended");
    }
    if (code == "SYS/TEMP") {
        return Tr("The server has a passing problem of its own; try again later");
    }
    if (code == "SYS/PERM") {
        return Tr("The server reports a lasting problem of its own, not one of your login");
    }
    if (code == "AUTH") {
        return Tr("The server refused the user id or the password");
    }
    return std::string();
}

// `The server asks to try again later (LOGIN-DELAY): "try later".`: the
// meaning of the code, then the server's reason quoted apart; empty for a
// line without a known code.
std::string CodeSentence(const std::string& cause) {
    const TResponseCode code = TResponseCode::Of(cause);
    const std::string meaning = CodeMeaning(code.Code);
    if (meaning.empty()) {
        return std::string();
    }
    if (code.Reason.empty()) {
        return TrFormat("{0} ({1}).", meaning, code.Code);
    }
    return TrFormat("{0} ({1}): \"{2}\".", meaning, code.Code, Printable(code.Reason));
}

// A connect's outcome in plain words.
std::string DialOutcomeWords(int code) {
    switch (code) {
        case 10061:
            return Tr("the connection was refused");
        case TIdInterruptibleStack::TimedOutCode:
            return Tr("no answer came in time");
        case 10051:
        case 10065:
            return Tr("the network or the host cannot be reached from here");
        default:
            return Tr("the connection failed");
    }
}

// The host and port of the server as typed (the text itself and the POP3
// port for a form that cannot be read, which never gets as far as a session).
TServerAddress AddressOf(const std::string& server) {
    try {
        return TServerAddress::Parse(server);
    } catch (const EInvalidServerAddress&) {
        TServerAddress address;
        address.Host = server;
        return address;
    }
}

// "could not connect to mail.example.com (192.0.2.7, port 110): the
// connection was refused", "could not find the server mail.example.com:
// ...", "the connection to mail.example.com was lost": the server, and what
// the connect tried; empty for other failures, whose own text is plain.
std::string ConnectSentence(TSessionFailure failure, const TSessionError& error, const std::string& server) {
    const TIdDialFailure& dial = error.Dial;
    const TServerAddress address = AddressOf(server);
    if (failure == TSessionFailure::HostNotFound) {
        return TrFormat("could not find the server {0}: no such name is known (check its spelling)",
                        Printable(address.Host));
    }
    if (failure == TSessionFailure::ConnectionLost) {
        return TrFormat("the connection to {0} was lost", Printable(address.Host));
    }
    // A time-out is the connect's only when a connect failed; a reply's is not.
    const bool dialTimedOut = failure == TSessionFailure::TimedOut && dial.Failed;
    if (dialTimedOut && dial.Tried.empty()) {
        return TrFormat("could not find the server {0}: the name lookup gave no answer in time",
                        Printable(address.Host));
    }
    if (failure != TSessionFailure::CannotConnect && !dialTimedOut) {
        return std::string();
    }
    std::string tried;
    // One outcome for all the addresses tried, or 0 when they differ.
    int code = dial.Tried.empty() ? error.SocketCode : dial.Tried.front().Code;
    for (const TIdDialFailure::TAttempt& attempt : dial.Tried) {
        // An address typed as the server is not named twice.
        if (attempt.Address != address.Host) {
            tried += attempt.Address + ", ";
        }
        if (attempt.Code != code) {
            code = 0;
        }
    }
    const std::string words =
        dial.Tried.size() > 1 && code == 0 ? Tr("none of its addresses took the connection") : DialOutcomeWords(code);
    return TrFormat("could not connect to {0} ({1}port {2}): {3}", Printable(address.Host), Printable(tried),
                    address.Port, words);
}

// A plain sentence first (what happened, naming the server and what was
// tried, or what the server's response code means), then the session's own
// text, and for a certificate that could not be verified the way to trust it.
std::vector<std::string> FailureLines(TSessionFailure failure, const std::string& cause, const TSessionError& error,
                                      const std::string& server) {
    std::vector<std::string> lines;
    std::string lead = ConnectSentence(failure, error, server);
    if (lead.empty()) {
        lead = CodeSentence(cause);
    }
    if (!lead.empty()) {
        lines.push_back(lead);
    }
    std::string text = Trim(Printable(cause));
    if (failure == TSessionFailure::HostNotFound) {
        // The connection layer's text for these codes names no reason.
        text += (text.empty() ? "" : " ") + TrFormat("Host not found: {0}.", Printable(server));
    }
    if (failure == TSessionFailure::PlaintextRefused) {
        text += (text.empty() ? "" : " ") +
                TrFormat("To send it anyway, give --allow-plaintext or write the server as pop3://{0}.",
                         Printable(server));
    }
    lines.push_back(text);
    if (failure != TSessionFailure::Tls) {
        return lines;
    }
    const std::optional<TIdCertificateFacts>& certificate = error.Certificate;
    if (certificate && !certificate->Fingerprint.empty()) {
        lines.push_back(
            TrFormat("If this is your server's certificate, run again with --trust-fingerprint {0} (valid from {1} "
                     "until {2}).",
                     Printable(certificate->Fingerprint), Printable(certificate->ValidFrom),
                     Printable(certificate->ValidUntil)));
    }
    return lines;
}

// How the run ended, when it did not end well: what went wrong, the hint,
// what the second count found, or the interruption or refusals.
void AddEndingLines(std::vector<std::string>& lines, const TEmptyResult& result, const std::string& server) {
    if (result.Failure != TSessionFailure::None) {
        const bool onlyUnconfirmed = result.QuitReplyLost && result.Failure == TSessionFailure::NotConfirmed;
        if (!onlyUnconfirmed) {
            for (std::string& line : FailureLines(result.Failure, result.Cause, result.Error, server)) {
                lines.push_back(std::move(line));
            }
        }
        if (!result.Hint.empty()) {
            lines.push_back(Printable(result.Hint));
        }
        if (result.Recheck != TRecheck::None) {
            lines.push_back(Printable(RecheckSentence(result)));
        } else if (!result.QuitConfirmed && result.Accepted > 0) {
            lines.push_back(Tr("The server did not confirm the end of the session, so it removed nothing."));
        }
    } else if (result.Cancelled) {
        lines.push_back(result.LoggedIn ? Tr("Interrupted: the other messages are still on the server.")
                                        : Tr("Interrupted before the login: nothing was removed."));
    } else if (result.Refused > 0) {
        lines.push_back(TrPluralFormat("The server refused {0} deletion.", "The server refused {0} deletions.",
                                       static_cast<uint64_t>(result.Refused), result.Refused));
    }
}

// What went wrong, then the hint.
std::vector<std::string> FailureAndHint(const TSessionOutcome& outcome, const std::string& server) {
    std::vector<std::string> lines = FailureLines(outcome.Failure, outcome.Cause, outcome.Error, server);
    if (!outcome.Hint.empty()) {
        lines.push_back(Printable(outcome.Hint));
    }
    return lines;
}

}  // namespace

std::vector<std::string> ReportOf(const TEmptyResult& result, const std::string& user, const std::string& server) {
    std::vector<std::string> lines;
    // Without a count there is no "of M" to tell: the failure says it all.
    if (result.Counted) {
        const int64_t total = std::max<int64_t>(result.Count, 0);
        // Neither the replies nor a second count tell what the server removed.
        lines.push_back(result.Recheck == TRecheck::Failed
                            // TRANSLATORS: {0} messages; {1} is the user, {2} the server.
                            ? TrPluralFormat("Removed an unknown number of {0} message from {1} at {2}.",
                                             "Removed an unknown number of {0} messages from {1} at {2}.",
                                             static_cast<uint64_t>(total), total, Printable(user), Printable(server))
                            // TRANSLATORS: {0} of {1} messages; {2} is the user, {3} the server.
                            : TrPluralFormat("Removed {0} of {1} message from {2} at {3}.",
                                             "Removed {0} of {1} messages from {2} at {3}.",
                                             static_cast<uint64_t>(total), result.Removed(), total, Printable(user),
                                             Printable(server)));
    }
    AddEndingLines(lines, result, server);
    return lines;
}

std::vector<std::string> ReportOfChoice(const TEmptyResult& result, const std::string& rules, const std::string& user,
                                        const std::string& server) {
    std::vector<std::string> lines = ChoiceReportLines(result, rules, user, server);
    AddEndingLines(lines, result, server);
    return lines;
}

std::vector<std::string> ReportOf(const TCountResult& result, const std::string& user, const std::string& server) {
    if (result.Failure != TSessionFailure::None) {
        return FailureAndHint(result, server);
    }
    if (result.Cancelled) {
        return {Tr("Interrupted before the count was read.")};
    }
    // TRANSLATORS: {0} messages of {1} bytes in all; {2} is the user, {3} the server.
    return {TrPluralFormat("{0} message ({1} bytes) for {2} at {3}.", "{0} messages ({1} bytes) for {2} at {3}.",
                           static_cast<uint64_t>(std::max<int32_t>(result.Count, 0)), result.Count, result.Size,
                           Printable(user), Printable(server))};
}

std::vector<std::string> ReportOf(const TOverviewResult& result, const std::string& server) {
    if (result.Failure == TSessionFailure::None) {
        return {Tr("Interrupted before the list was read.")};
    }
    return FailureAndHint(result, server);
}
