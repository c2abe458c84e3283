#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Exception.h"

// A login that cannot be tried at all: the mechanism asked for is not offered
// or not known, or no token was given for an OAuth 2.0 one. Nothing secret has
// gone out when it is raised.
class ESaslLoginError : public Exception {
public:
    using Exception::Exception;
};

// What a login proves itself with.
struct TLoginCredentials {
    std::string UserId;
    std::string Password;
    // An OAuth 2.0 access token; when set, only XOAUTH2 or OAUTHBEARER use it.
    std::string Token;
    // Where the server is, for OAUTHBEARER's host and port fields.
    std::string Host;
    int Port = 110;
};

// The login beside USER/PASS: which mechanism a session uses, and the
// exchange of that mechanism (RFC 5034 AUTH with SCRAM-SHA-256, SCRAM-SHA-1
// and PLAIN through GNU SASL; XOAUTH2 and OAUTHBEARER with a token; RFC 1939
// APOP). Free of sockets: the lines go through a TWire, so that the class
// that owns the connection decides how they are written, read and traced.
//
// Throws: ESaslLoginError (Choose, and Run before anything is sent);
// EIdProtocolReplyError with the server's -ERR line (for a refused token the
// reason the server gave, decoded, is added in brackets); EIdUnexpectedReply
// for a line that is neither a continuation nor a POP3 status, a challenge
// that cannot be read (the exchange is then aborted with "*" first), or a
// SCRAM server that says +OK without proving it knows the password; and what
// the wire's functions throw.
class TSaslLogin {
public:
    // Send writes one line; `traced` is what a trace may show of it (never a
    // secret). Receive returns the next line from the server.
    struct TWire {
        std::function<void(const std::string& line, const std::string& traced)> Send;
        std::function<std::string()> Receive;
    };

    // The names --auth and the settings accept, in the order Automatic
    // prefers them (USER, the plain USER/PASS login, last).
    static const std::vector<std::string>& Mechanisms();
    // The canonical name of `name` (any case), or empty when it is none of
    // Mechanisms(); "auto" and the empty text give "" too.
    static std::string Canonical(std::string_view name);
    // Whether `mechanism` uses a token rather than the password.
    static bool UsesToken(std::string_view mechanism);

    // The mechanisms a CAPA answer lists on its "SASL" line, upper case.
    static std::vector<std::string> OfferedBy(const std::vector<std::string>& capabilities);
    // The RFC 1939 timestamp ("<...@...>") of a greeting; empty without one.
    static std::string TimestampOf(std::string_view greeting);
    // The APOP digest: MD5 of timestamp and password, lower-case hex.
    static std::string ApopDigest(std::string_view timestamp, std::string_view password);

    // The mechanism to use. `forced` empty: the strongest both sides have
    // (with a token XOAUTH2 or OAUTHBEARER, else SCRAM-SHA-256, SCRAM-SHA-1,
    // PLAIN when `plainSafe` (TLS or loopback), APOP when the greeting has a
    // timestamp, USER). A forced SASL mechanism must be offered, APOP needs
    // the timestamp. Raises ESaslLoginError otherwise.
    static std::string Choose(std::string_view forced, const std::vector<std::string>& offered,
                              bool greetingHasTimestamp, bool plainSafe, bool haveToken);

    explicit TSaslLogin(TLoginCredentials credentials);

    // Logs in with `mechanism` (not USER), `greeting` giving APOP its
    // timestamp; returns when the server answers +OK.
    void Run(const std::string& mechanism, const std::string& greeting, const TWire& wire) const;

private:
    void RunApop(const std::string& greeting, const TWire& wire) const;
    void RunLibrary(const std::string& mechanism, const TWire& wire) const;
    void RunToken(const std::string& mechanism, const TWire& wire) const;
    // The first client message of a token mechanism, raw.
    std::string TokenMessage(const std::string& mechanism) const;

    TLoginCredentials Credentials;
};
