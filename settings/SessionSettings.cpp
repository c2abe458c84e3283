/*
 * Builds a session's settings from a parsed server address and login, adding the stored trusted
 * fingerprint and TLS history looked up by the server's key, and rebuilds that key from settings.
 */
#include "settings/SessionSettings.h"

#include <utility>

#include "settings/TrustedCertificates.h"

TSessionSettings SessionSettingsFor(const TServerAddress& server, const std::string& userId, std::string password) {
    TSessionSettings settings;
    settings.Host = server.Host;
    settings.Port = server.Port;
    settings.TlsMode = server.TlsMode;
    settings.TrustedFingerprint = TrustedFingerprint(server.Key());
    settings.TlsExpected = ServerDoesTls(server.Key());
    // Plain text is allowed only when the address itself chose no TLS.
    settings.PlaintextAllowed = server.TlsMode == TIdTlsMode::None;
    settings.UserId = userId;
    settings.Password = std::move(password);
    return settings;
}

std::string ServerKeyOf(const TSessionSettings& settings) {
    TServerAddress server;
    server.Host = settings.Host;
    server.Port = settings.Port;
    return server.Key();
}
