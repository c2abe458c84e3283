/*
 * Turns the window's server and login into session settings, and handles what follows a session.
 * That covers remembering that a server did TLS, choosing the next step with the stored plain-text
 * answer, taking out an unverified certificate, and showing a failure box. SettingsFor reads the
 * stored choice and login method on every call; After reads the store only for a refused
 * plain-text login.
 */
#include "app/SessionSetup.h"

#include "net/IdException.h"
#include "net/ServerAddress.h"
#include "platform/core/Exception.h"
#include "platform/core/SysUtils.h"
#include "platform/gui/Application.h"
#include "platform/process/SecretCommand.h"
#include "report/RunReport.h"
#include "settings/LoginMethod.h"
#include "settings/SessionSettings.h"
#include "settings/TrustedCertificates.h"

namespace SessionSetup {

TSessionSettings SettingsFor(const TServerAddress& server, const std::string& userId, const std::string& password) {
    TSessionSettings settings = SessionSettingsFor(server, userId, password);
    // Beside "pop3://", only a remembered yes lets the password out
    // unencrypted without asking.
    settings.PlaintextAllowed = settings.PlaintextAllowed || PlaintextChoiceFor(server.Key()) == true;
    const TLoginMethod method = TLoginMethod::Load();
    settings.Authentication = method.Method;
    if (!method.TokenCommand.empty()) {
        // Run on the session's worker: a token helper may take a while.
        settings.TokenSource = [command = method.TokenCommand] { return TSecretCommand(command, "token").Run(); };
    }
    return settings;
}

void RememberTls(const std::string& key) {
    // Any Exception from the store is swallowed so that the run's own report still comes.
    try {
        RecordServerDoesTls(key);
    } catch (const Exception&) {
    }
}

namespace {

// The store is read only when the answer matters.
bool PlaintextAnswered(const TSessionOutcome& outcome, const std::string& key) {
    // A stored answer of either yes or no counts here: TAfterSession::Of gets whether one exists,
    // not what it is.
    return outcome.Failure == TSessionFailure::PlaintextRefused && PlaintextChoiceFor(key).has_value();
}

}  // namespace

TAfterSession After(const TSessionOutcome& outcome, const std::string& key) {
    return TAfterSession::Of(outcome, PlaintextAnswered(outcome, key));
}

TAfterSession After(const TEmptyResult& result, const std::string& key) {
    return TAfterSession::Of(result, PlaintextAnswered(result, key));
}

EIdCertificateError UnverifiedCertificate(const TSessionOutcome& outcome) {
    // A missing certificate falls back to default TIdCertificateFacts rather than failing.
    return EIdCertificateError(outcome.Cause, outcome.Error.Certificate.value_or(TIdCertificateFacts()));
}

void ShowFailure(TSessionFailure failure, const std::string& cause, const std::string& hint, const std::string& server,
                 const TSessionSettings& settings) {
    std::string sentence = RunReport::PlainFailureSentence(failure, server, cause, settings);
    if (!hint.empty()) {
        sentence += " " + hint;
    }
    // The plain sentence and hint come first, then a blank line and the exact error text.
    Application.ShowException(Exception(sentence + "\n\n" + ErrorDisplayText(cause)));
}

}  // namespace SessionSetup
