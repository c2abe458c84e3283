#include "app/SessionSetup.h"

#include "app/RunReport.h"
#include "net/IdException.h"
#include "net/ServerAddress.h"
#include "platform/core/Exception.h"
#include "platform/core/SysUtils.h"
#include "platform/gui/Application.h"
#include "settings/TrustedCertificates.h"

namespace SessionSetup {

TSessionSettings SettingsFor(const TServerAddress& server, const std::string& userId, const std::string& password) {
    TSessionSettings settings;
    settings.Host = server.Host;
    settings.Port = server.Port;
    settings.TlsMode = server.TlsMode;
    settings.TrustedFingerprint = TrustedFingerprint(server.Key());
    settings.TlsExpected = ServerDoesTls(server.Key());
    // "pop3://" is plain text chosen by the user; otherwise only a remembered
    // yes lets the password out unencrypted without asking.
    settings.PlaintextAllowed = server.TlsMode == TIdTlsMode::None || PlaintextChoiceFor(server.Key()) == true;
    settings.UserId = userId;
    settings.Password = password;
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
