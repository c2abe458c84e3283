#pragma once

#include <string>
#include <vector>

#include "net/IdPOP3Pipelined.h"

// The session's POP3 client: TIdPOP3Pipelined whose login, after the greeting,
// STLS and the plain-text check, asks CAPA (unless the answer from before STLS
// is still good) and logs in with the mechanism TSaslLogin chooses from what
// the server lists (net/SaslLogin.h), or with Mechanism when one is named.
// With TlsMode None, no Mechanism and no Token the session is the classic
// one: no CAPA before the login, APOP when the greeting has a timestamp,
// USER/PASS otherwise. USER/PASS stays TIdPOP3's own login, byte for byte.
//
// Throws what TIdPOP3Pipelined and TSaslLogin throw. The trace shows no
// secret: an AUTH line's response, the client's answers to challenges and
// APOP's digest appear as "****".
class TIdPOP3Sasl : public TIdPOP3Pipelined {
public:
    TIdPOP3Sasl() = default;
    explicit TIdPOP3Sasl(TIdStack& stack) : TIdPOP3Pipelined(stack) {}

    // Empty: the strongest both sides have; else one of
    // TSaslLogin::Mechanisms().
    std::string Mechanism;
    // An OAuth 2.0 access token (XOAUTH2, OAUTHBEARER).
    std::string Token;
    // PLAIN is chosen only over TLS or when this is true (a loopback server).
    bool PlainSafeWithoutTls = false;

protected:
    void Login() override;

private:
    void SendSecretLine(const std::string& line, const std::string& traced);
    std::string ReceiveLine();
};
