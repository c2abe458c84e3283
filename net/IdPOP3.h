#pragma once

#include <cstdint>
#include <string>

#include "net/IdMessageClient.h"

// A POP3 client: Connect logs in with UserId and Password, CountMessages asks
// the mailbox size (STAT), DeleteMessage marks one message (DELE) and
// Disconnect ends the session with "Quit" without waiting for the answer.
//
// Throws: what TIdTCPClient::Connect and the exchange of TIdTCPConnection
// throw; EIdInvalidCommandText (Connect) for a user id or password holding CR,
// LF or NUL, before anything is sent; EConvertError (CountMessages) for a
// status line without a readable count. When a login fails, Connect sends
// "Quit" and an error of that "Quit" replaces the login's, except after a
// bound ran out (EIdBoundExceeded), which is reported as it is.
class TIdPOP3 : public TIdMessageClient {
public:
    TIdPOP3();

    void Connect() override;
    void Disconnect() override;
    int32_t CountMessages();
    bool DeleteMessage(int32_t number);

    std::string Password;
    std::string UserId;

    static constexpr int16_t ReplyOk = 1;

private:
    void Login();
    void CheckCredentials() const;
};
