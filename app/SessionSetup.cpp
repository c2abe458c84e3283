#include "app/SessionSetup.h"

#include "app/RunReport.h"
#include "net/IdException.h"
#include "net/ServerAddress.h"
#include "platform/core/Exception.h"
#include "platform/core/SysUtils.h"
#include "platform/gui/Application.h"
#include "settings/SessionSettings.h"
#include "platform/process/SecretCommand.h"
#include "settings/LoginMethod.h"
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
    try {
        RecordServerDoesTls(key);
    } catch (const Exception&) {
    }
}

bool AsksForPlaintext(TSessionFailure failure, const std::string& key) {
    return failure == TSessionFailure::PlaintextRefused && !PlaintextChoiceFor(key).has_value();
}

std::optional<EIdCertificateError> UnverifiedCertificate(bool loggedIn, TSessionFailure failure,
                                                         const std::string& cause, const TSessionError& error) {
    if (loggedIn || failure != TSessionFailure::Tls || !error.Certificate) {
        return std::nullopt;
    }
    return EIdCertificateError(cause, *error.Certificate);
}

void ShowFailure(TSessionFailure failure, const std::string& cause, const std::string& hint, const std::string& server,
                 const TSessionSettings& settings) {
    std::string sentence = RunReport::FailureSentence(failure, server, cause, settings);
    if (sentence.empty()) {
        sentence = RunReport::GeneralFailureSentence(server);
    }
    if (!hint.empty()) {
        sentence += " " + hint;
    }
    Application.ShowException(Exception(sentence + "\n\n" + ErrorDisplayText(cause)));
}

}  // namespace SessionSetup
