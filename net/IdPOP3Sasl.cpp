#include "net/IdPOP3Sasl.h"

#include "net/IdException.h"
#include "net/SaslLogin.h"

void TIdPOP3Sasl::Login() {
    const std::string forced = TSaslLogin::Canonical(Mechanism);
    if (forced == "USER") {
        TIdPOP3::Login();
        return;
    }
    // A session in plain text by choice (no TLS asked for) keeps the classic
    // exchange, with no CAPA before the login, unless a method or a token
    // asks for more; APOP needs only the greeting.
    const bool classic = TlsMode == TIdTlsMode::None && Mechanism.empty() && Token.empty();
    // Before STLS the answer may have been changed on the way; without STLS
    // the one from the TLS check is still good (and a refused CAPA need not
    // be asked twice).
    const bool answerStillGood = TlsMode == TIdTlsMode::ExplicitIfOffered && !TlsWasSetUp();
    if (!classic && !answerStillGood && forced != "APOP") {
        ReadCapabilities();
    }
    const std::string timestamp = TSaslLogin::TimestampOf(GreetingLine());
    const std::string chosen =
        TSaslLogin::Choose(Mechanism, classic ? std::vector<std::string>() : TSaslLogin::OfferedBy(Capabilities()),
                           !timestamp.empty(), TlsActive() || PlainSafeWithoutTls, !Token.empty());
    if (chosen == "USER") {
        TIdPOP3::Login();
        return;
    }
    const TSaslLogin login(TLoginCredentials{UserId, Password, Token, Host, Port});
    login.Run(
        chosen, GreetingLine(),
        TSaslLogin::TWire{[this](const std::string& line, const std::string& traced) { SendSecretLine(line, traced); },
                          [this] { return ReceiveLine(); }});
}

void TIdPOP3Sasl::SendSecretLine(const std::string& line, const std::string& traced) {
    if (HoldsLineBreakOrNul(line)) {
        throw EIdInvalidCommandText("A command line must not contain line breaks or NUL characters.");
    }
    Trace(true, traced);
    WriteText(line + "\r\n");
}

std::string TIdPOP3Sasl::ReceiveLine() {
    std::string line = ReadNonEmptyLine();
    Trace(false, line);
    return line;
}
