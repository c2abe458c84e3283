#include "net/IdPOP3.h"

#include "net/IdException.h"
#include "platform/core/SysUtils.h"

namespace {

// The count of a status line "+OK <count> <size>": what runs from the fifth
// character to the next blank; empty when no blank follows.
std::string CountTextOf(const std::string& statusLine) {
    if (statusLine.size() <= 4) {
        return std::string();
    }
    const size_t blank = statusLine.find(' ', 4);
    if (blank == std::string::npos) {
        return std::string();
    }
    return statusLine.substr(4, blank - 4);
}

}  // namespace

TIdPOP3::TIdPOP3() {
    Port = 110;
}

void TIdPOP3::CheckCredentials() const {
    if (HoldsLineBreakOrNul(UserId)) {
        throw EIdInvalidCommandText("The user id must not contain line breaks or NUL characters.");
    }
    if (HoldsLineBreakOrNul(Password)) {
        throw EIdInvalidCommandText("The password must not contain line breaks or NUL characters.");
    }
}

void TIdPOP3::Connect() {
    CheckCredentials();
    TIdTCPClient::Connect();
    try {
        Login();
    } catch (const EIdBoundExceeded&) {
        // The connection is already dropped, so the "Quit" of Disconnect
        // cannot go out; its error must not hide why the login failed.
        try {
            Disconnect();
        } catch (...) {
        }
        throw;
    } catch (...) {
        Disconnect();
        throw;
    }
}

void TIdPOP3::Login() {
    ReadReply(TIdReplyCodes{ReplyOk});
    SendCommand("USER " + UserId, ReplyOk);
    SendCommand("PASS " + Password, ReplyOk);
}

void TIdPOP3::Disconnect() {
    try {
        WriteLine("Quit");
    } catch (...) {
        TIdMessageClient::Disconnect();
        throw;
    }
    TIdMessageClient::Disconnect();
}

int32_t TIdPOP3::CountMessages() {
    SendCommand("STAT", ReplyOk);
    return StrToInt(CountTextOf(ReplyText()));
}

bool TIdPOP3::DeleteMessage(int32_t number) {
    SendCommand("DELE " + std::to_string(number), ReplyOk);
    return ReplyCode == ReplyOk;
}
