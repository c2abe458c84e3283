/*
 * Builds a TPop3Client for one connection of a session and copies the server, login, TLS and limit
 * settings into it.
 */
#include "net/SessionClient.h"

#include "net/IdInterruptibleStack.h"
#include "net/Pop3Client.h"
#include "net/ServerAddress.h"

std::unique_ptr<TPop3Client> NewSessionClient(const TSessionSettings& settings, TIdInterruptibleStack& stack) {
    stack.LookupTimeout = settings.ConnectTimeout;
    auto client = std::make_unique<TPop3Client>(stack);
    // A loopback server allows PLAIN and the plain-text login without TLS or the user's agreement,
    // since nothing crosses a network.
    const bool loopback = TServerAddress::IsLoopbackHost(settings.Host);
    client->Mechanism = settings.Authentication;
    client->Token = settings.Token;
    client->PlainSafeWithoutTls = loopback;
    TIdPOP3& pop = client->Pop3();
    pop.Host = settings.Host;
    pop.Port = settings.Port;
    // The lambda keeps a reference to `stack`, which is why the stack must outlive the client.
    pop.Dial = [&stack](const std::string& host, int port, int timeout) { return stack.Dial(host, port, timeout); };
    pop.UserId = settings.UserId;
    pop.Password = settings.Password;
    pop.TlsMode = settings.TlsMode;
    pop.TrustedFingerprint = settings.TrustedFingerprint;
    // A pinned fingerprint makes TLS expected even when the setting itself is off.
    pop.TlsExpected = settings.TlsExpected || !settings.TrustedFingerprint.empty();
    pop.PlainLoginAllowed = settings.PlaintextAllowed || loopback;
    pop.ConnectTimeout = settings.ConnectTimeout;
    pop.ReadTimeout = settings.ReadTimeout;
    pop.MaxLineLength = settings.MaxLineLength;
    pop.MaxReplyLines = settings.MaxReplyLines;
    pop.UseNagle = false;
    return client;
}
