/*
 * Picks a POP3 login mechanism and carries out its exchange over lines passed through a TWire,
 * never touching a socket itself. Choose weighs the mechanisms a CAPA answer lists (OfferedBy),
 * whether the greeting holds a timestamp (TimestampOf) and whether a token exists. Run then hands
 * the login to APOP, to the token mechanisms, or to GNU SASL for SCRAM and PLAIN. Every AUTH
 * exchange starts in SendFirst and reads each server line through ReadAuthReply, which sorts it
 * into continuation, +OK or -ERR. An exchange that cannot go on midway is cancelled with "*" by
 * Abort before it raises.
 */
#include "net/SaslLogin.h"

#include <gsasl.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "net/IdException.h"
#include "net/Pop3Status.h"
#include "platform/core/SysUtils.h"
#include "platform/core/Translation.h"

namespace {

// RFC 5034: a command line, initial response included, of at most 255 octets;
// a longer first response waits for the server's empty challenge.
constexpr size_t MaxAuthLine = 255;
// No mechanism used here needs more: a server that keeps challenging is
// stopped.
constexpr int MaxRounds = 8;
// What the client answers a token refusal with, so that the server ends the
// exchange with its -ERR (RFC 7628: a single %x01; XOAUTH2: an empty line).
constexpr const char* OauthBearerDummy = "AQ==";

// ASCII-only upper-casing that ignores the locale, so "scram-sha-1" matches the names in
// Mechanisms().
std::string Upper(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return result;
}

// Encodes through GNU SASL and copies the result so that the library's buffer is freed here; a
// failed encode raises rather than sending part of a login.
std::string Base64Of(std::string_view raw) {
    char* out = nullptr;
    size_t outLength = 0;
    if (gsasl_base64_to(raw.data(), raw.size(), &out, &outLength) != GSASL_OK) {
        throw ESaslLoginError("The login could not be encoded (out of memory).");
    }
    std::string result(out, outLength);
    gsasl_free(out);
    return result;
}

// The bytes of base64 `text` in `raw`; false when the text is no valid base64.
bool DecodeBase64(std::string_view text, std::string& raw) {
    char* out = nullptr;
    size_t outLength = 0;
    if (gsasl_base64_from(text.data(), text.size(), &out, &outLength) != GSASL_OK) {
        return false;
    }
    // A null `out` is taken as empty output, so the text then decodes to an empty string and still
    // counts as valid base64.
    raw.assign(out ? out : "", out ? outLength : 0);
    gsasl_free(out);
    return true;
}

// A server line during AUTH: a continuation ("+" or "+ text"), a status, or
// neither.
struct TAuthReply {
    // Continue is the default, so ReadAuthReply sets Kind only for a status line.
    enum class TKind { Continue, Ok, Refused } Kind = TKind::Continue;
    std::string Line;
    std::string Challenge;  // base64, for Continue
};

// Only "+" alone or "+ " followed by text is a continuation, so "+OK" is not mistaken for one and
// falls through to the status check. "+ abc" gives the challenge "abc"; a bare "+" gives an empty
// one.
TAuthReply ReadAuthReply(const TSaslLogin::TWire& wire, const std::string& mechanism) {
    TAuthReply reply;
    reply.Line = wire.Receive();
    if (reply.Line == "+" || reply.Line.starts_with("+ ")) {
        reply.Challenge = Trim(reply.Line.substr(1));
        return reply;
    }
    // A line that is neither a continuation nor a status ends the login, because the state of the
    // exchange is then unknown.
    const std::optional<bool> status = TPop3Status::Of(reply.Line);
    if (!status) {
        throw EIdUnexpectedReply(
            TrFormat("The server answered AUTH {0} with a line that is neither a challenge nor a POP3 reply: {1}",
                     mechanism, reply.Line));
    }
    reply.Kind = *status ? TAuthReply::TKind::Ok : TAuthReply::TKind::Refused;
    return reply;
}

// Sends "*" and reads the server's answer to it, then raises: the exchange
// cannot go on.
[[noreturn]] void Abort(const TSaslLogin::TWire& wire, const std::string& why) {
    // The server answers the cancel with a status line; it is read here so that the next command
    // does not take that line as its own reply.
    wire.Send("*", "*");
    try {
        wire.Receive();
    } catch (...) {
        // The reason for the abort is what the user needs; a lost answer to
        // "*" adds nothing.
    }
    throw EIdUnexpectedReply(why);
}

// "AUTH MECH" with the first response when it fits, else alone and the
// response after the server's first (empty) challenge. Returns the first
// reply that is not that challenge's answer.
TAuthReply SendFirst(const TSaslLogin::TWire& wire, const std::string& mechanism, const std::string& response) {
    // Example: "AUTH SCRAM-SHA-256" is 18 characters, so a response of up to 236 characters fits
    // on the same line (18 + 1 + 236 = 255). An empty response is sent as "=", the marker for an
    // empty initial response.
    const std::string command = "AUTH " + mechanism;
    const std::string initial = response.empty() ? "=" : response;
    if (command.size() + 1 + initial.size() <= MaxAuthLine) {
        // The traced copy hides the response, which may carry the password (PLAIN) or a token.
        wire.Send(command + " " + initial, command + " ****");
        return ReadAuthReply(wire, mechanism);
    }
    // The response is too long for the line, so AUTH goes alone. A +OK or -ERR reply goes back to
    // the caller without the response ever being sent.
    wire.Send(command, command);
    TAuthReply reply = ReadAuthReply(wire, mechanism);
    if (reply.Kind != TAuthReply::TKind::Continue) {
        return reply;
    }
    wire.Send(response, "****");
    return ReadAuthReply(wire, mechanism);
}

[[noreturn]] void RaiseRefused(const TAuthReply& reply, const std::string& reason) {
    // The message is the server's -ERR line, with the reason added in brackets when there is one.
    throw EIdProtocolReplyError(0, reason.empty() ? reply.Line : reply.Line + " (" + reason + ")");
}

struct TGsaslDone {
    void operator()(Gsasl* context) const noexcept { gsasl_done(context); }
};
struct TGsaslFinish {
    void operator()(Gsasl_session* session) const noexcept { gsasl_finish(session); }
};

// The unique_ptr runs gsasl_done on every way out of the caller, the throws after this call
// included.
std::unique_ptr<Gsasl, TGsaslDone> NewGsasl() {
    Gsasl* context = nullptr;
    const int rc = gsasl_init(&context);
    if (rc != GSASL_OK) {
        throw ESaslLoginError(std::string("The SASL library could not start: ") + gsasl_strerror(rc));
    }
    return std::unique_ptr<Gsasl, TGsaslDone>(context);
}

// Example: {"PLAIN", "XOAUTH2"} gives "PLAIN XOAUTH2"; an empty list gives "".
std::string JoinWords(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

// True when any byte is below 0x20 or is DEL. The unsigned cast keeps bytes above 0x7F from
// reading as negative and matching.
bool IsControlText(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
}

}  // namespace

// Built once, on the first call, and shared by every caller.
const std::vector<std::string>& TSaslLogin::Mechanisms() {
    static const std::vector<std::string> names = {"OAUTHBEARER", "XOAUTH2", "SCRAM-SHA-256", "SCRAM-SHA-1",
                                                   "PLAIN",       "APOP",    "USER"};
    return names;
}

std::string TSaslLogin::Canonical(std::string_view name) {
    // Trims, upper-cases and accepts only a listed name, so " plain " gives "PLAIN", while "auto"
    // or "" gives the empty string.
    const std::string upper = Upper(Trim(std::string(name)));
    const auto& names = Mechanisms();
    return std::find(names.begin(), names.end(), upper) != names.end() ? upper : std::string();
}

bool TSaslLogin::UsesToken(std::string_view mechanism) {
    // Compares exactly, so it expects the canonical upper-case names.
    return mechanism == "XOAUTH2" || mechanism == "OAUTHBEARER";
}

std::vector<std::string> TSaslLogin::OfferedBy(const std::vector<std::string>& capabilities) {
    std::vector<std::string> offered;
    for (const std::string& capability : capabilities) {
        const std::string line = Trim(capability);
        // Only a line that is "SASL", or that starts with "SASL " in any case, counts; "SASLX FOO"
        // is skipped.
        if (line.size() < 4 || !SameText(line.substr(0, 4), "SASL") || (line.size() > 4 && line[4] != ' ')) {
            continue;
        }
        // Splits on runs of blanks after the keyword: "SASL  scram-sha-1 PLAIN" gives
        // {"SCRAM-SHA-1", "PLAIN"}, and a bare "SASL" gives nothing.
        size_t at = 4;
        while (at < line.size()) {
            const size_t start = line.find_first_not_of(' ', at);
            if (start == std::string::npos) {
                break;
            }
            // find returns npos for the last word, and min turns that into the end of the line.
            const size_t end = std::min(line.find(' ', start), line.size());
            offered.push_back(Upper(line.substr(start, end - start)));
            at = end;
        }
    }
    return offered;
}

// Example: "+OK ready <12.34@host>" gives "<12.34@host>". The brackets are kept because the digest
// is computed over them.
std::string TSaslLogin::TimestampOf(std::string_view greeting) {
    const size_t open = greeting.find('<');
    if (open == std::string_view::npos) {
        return std::string();
    }
    const size_t close = greeting.find('>', open);
    if (close == std::string_view::npos) {
        return std::string();
    }
    const std::string_view stamp = greeting.substr(open, close - open + 1);
    // RFC 1939's msg-id form: something@something, no blanks.
    if (stamp.find('@') == std::string_view::npos || stamp.find(' ') != std::string_view::npos) {
        return std::string();
    }
    return std::string(stamp);
}

std::string TSaslLogin::ApopDigest(std::string_view timestamp, std::string_view password) {
    const std::string input = std::string(timestamp) + std::string(password);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A failed digest raises before the APOP line goes out.
    if (EVP_Digest(input.data(), input.size(), digest, &length, EVP_md5(), nullptr) != 1) {
        throw ESaslLoginError("The APOP digest could not be computed (MD5 is not available).");
    }
    static constexpr char Hex[] = "0123456789abcdef";
    std::string text;
    // Two lower-case hex digits per byte, high nibble first: 0xA5 gives "a5", and MD5's 16 bytes
    // give 32 characters.
    for (unsigned int i = 0; i < length; ++i) {
        text += Hex[digest[i] >> 4];
        text += Hex[digest[i] & 0x0f];
    }
    return text;
}

std::string TSaslLogin::Choose(std::string_view forced, const std::vector<std::string>& offered,
                               bool greetingHasTimestamp, bool plainSafe, bool haveToken) {
    const auto isOffered = [&offered](const std::string& name) {
        return std::find(offered.begin(), offered.end(), name) != offered.end();
    };
    // offeredText serves only the error messages below.
    const std::string offeredText = offered.empty() ? Tr("no SASL mechanisms") : "SASL " + JoinWords(offered);
    if (!forced.empty()) {
        const std::string mechanism = Canonical(forced);
        if (mechanism.empty()) {
            throw ESaslLoginError(TrFormat("'{0}' is not a login method this program knows.", std::string(forced)));
        }
        if (mechanism == "APOP" && !greetingHasTimestamp) {
            throw ESaslLoginError(Tr("The server does not offer APOP: its greeting carries no timestamp."));
        }
        // APOP and USER are not SASL mechanisms, so the CAPA SASL line is not consulted for them.
        if (mechanism != "APOP" && mechanism != "USER" && !isOffered(mechanism)) {
            throw ESaslLoginError(TrFormat("The server does not offer {0} (it offers {1}).", mechanism, offeredText));
        }
        if (UsesToken(mechanism) && !haveToken) {
            throw ESaslLoginError(TrFormat("{0} needs an access token: name a command that prints one.", mechanism));
        }
        return mechanism;
    }
    // With a token, only the token mechanisms are tried: offered {"PLAIN"} with a token raises
    // rather than falling back to the password.
    if (haveToken) {
        for (const char* name : {"OAUTHBEARER", "XOAUTH2"}) {
            if (isOffered(name)) {
                return name;
            }
        }
        throw ESaslLoginError(
            TrFormat("The server offers no login with an access token (it offers {0}).", offeredText));
    }
    // Example: offered {"SCRAM-SHA-1", "PLAIN"} gives "SCRAM-SHA-1"; offered {"PLAIN"} with
    // plainSafe false falls through to APOP or USER.
    for (const char* name : {"SCRAM-SHA-256", "SCRAM-SHA-1"}) {
        if (isOffered(name)) {
            return name;
        }
    }
    if (plainSafe && isOffered("PLAIN")) {
        return "PLAIN";
    }
    // These two need no CAPA entry: APOP when the greeting allows it, otherwise USER.
    return greetingHasTimestamp ? "APOP" : "USER";
}

TSaslLogin::TSaslLogin(TLoginCredentials credentials) : Credentials(std::move(credentials)) {}

// Any name other than APOP and the two token mechanisms goes through the SASL library.
void TSaslLogin::Run(const std::string& mechanism, const std::string& greeting, const TWire& wire) const {
    if (mechanism == "APOP") {
        RunApop(greeting, wire);
    } else if (UsesToken(mechanism)) {
        RunToken(mechanism, wire);
    } else {
        RunLibrary(mechanism, wire);
    }
}

void TSaslLogin::RunApop(const std::string& greeting, const TWire& wire) const {
    // The timestamp is read again from the greeting, so a greeting without one raises before
    // anything is sent.
    const std::string timestamp = TimestampOf(greeting);
    if (timestamp.empty()) {
        throw ESaslLoginError(Tr("The server does not offer APOP: its greeting carries no timestamp."));
    }
    const std::string command = "APOP " + Credentials.UserId + " ";
    // The trace shows the user but hides the digest.
    wire.Send(command + ApopDigest(timestamp, Credentials.Password), command + "****");
    const std::string line = wire.Receive();
    const std::optional<bool> status = TPop3Status::Of(line);
    if (!status) {
        throw EIdUnexpectedReply(TrFormat("The server answered APOP with a line that is not a POP3 reply: {0}", line));
    }
    if (!*status) {
        throw EIdProtocolReplyError(0, line);
    }
}

void TSaslLogin::RunLibrary(const std::string& mechanism, const TWire& wire) const {
    // Each login gets its own library context. The session unique_ptr is declared after it, so the
    // session is finished before the context is released.
    const auto context = NewGsasl();
    // Checked before anything is sent, so an unsupported mechanism raises ESaslLoginError with
    // nothing on the wire.
    if (!gsasl_client_support_p(context.get(), mechanism.c_str())) {
        throw ESaslLoginError(TrFormat("The SASL library on this computer does not support {0}.", mechanism));
    }
    Gsasl_session* raw = nullptr;
    int rc = gsasl_client_start(context.get(), mechanism.c_str(), &raw);
    if (rc != GSASL_OK) {
        throw ESaslLoginError("The " + mechanism + " login could not start: " + gsasl_strerror(rc));
    }
    const std::unique_ptr<Gsasl_session, TGsaslFinish> session(raw);
    // The mechanism's steps take the user and password from these session properties.
    gsasl_property_set(session.get(), GSASL_AUTHID, Credentials.UserId.c_str());
    gsasl_property_set(session.get(), GSASL_PASSWORD, Credentials.Password.c_str());

    // Passes a base64 challenge to gsasl_step64 and returns its base64 answer. The library's code
    // is left in `rc`, which the caller checks after each call.
    const auto step = [&session, &rc](const std::string& challenge) {
        char* out = nullptr;
        rc = gsasl_step64(session.get(), challenge.c_str(), &out);
        std::string response = out ? out : "";
        gsasl_free(out);
        return response;
    };
    // The first step, with no challenge, gives the client's first message: for PLAIN the whole
    // login with GSASL_OK, for SCRAM its opening with GSASL_NEEDS_MORE.
    const std::string first = step("");
    if (rc != GSASL_OK && rc != GSASL_NEEDS_MORE) {
        throw ESaslLoginError("The " + mechanism + " login could not start: " + gsasl_strerror(rc));
    }
    // `complete` records whether the library considers its side finished; a +OK that arrives
    // before that is refused below.
    bool complete = rc == GSASL_OK;
    TAuthReply reply = SendFirst(wire, mechanism, first);
    // `round` counts the challenges answered so far. Once MaxRounds (8) have been answered, the
    // next challenge aborts.
    for (int round = 0;; ++round) {
        if (reply.Kind == TAuthReply::TKind::Refused) {
            RaiseRefused(reply, std::string());
        }
        if (reply.Kind == TAuthReply::TKind::Ok) {
            if (!complete) {
                // SCRAM's last message proves the server knows the password;
                // a server that skips it may be anyone.
                throw EIdUnexpectedReply(
                    TrFormat("The server accepted the {0} login without proving that it knows the password: {1}",
                             mechanism, reply.Line));
            }
            return;
        }
        if (round >= MaxRounds) {
            Abort(wire, "The server kept the " + mechanism + " login going past " + std::to_string(MaxRounds) +
                            " challenges.");
        }
        const std::string response = step(reply.Challenge);
        // A failed step cancels the exchange with "*" instead of sending an empty or partial
        // answer.
        if (rc != GSASL_OK && rc != GSASL_NEEDS_MORE) {
            Abort(wire, "The server's " + mechanism + " challenge could not be answered (" + gsasl_strerror(rc) +
                            "): " + reply.Line);
        }
        complete = rc == GSASL_OK;
        // Every response is hidden from the trace as "****".
        wire.Send(response, "****");
        reply = ReadAuthReply(wire, mechanism);
    }
}

std::string TSaslLogin::TokenMessage(const std::string& mechanism) const {
    if (mechanism == "XOAUTH2") {
        // The user and the bearer token are joined by \x01 and end with two of them; the user is
        // not escaped here.
        return "user=" + Credentials.UserId + "\x01" + "auth=Bearer " + Credentials.Token + "\x01\x01";
    }
    // RFC 7628: the GS2 header with the user as authorisation id (a "," or "="
    // in it escaped), then the key-value pairs.
    std::string user;
    // Example: "a,b=c" becomes "a=2Cb=3Dc", because "," and "=" delimit the GS2 header.
    for (const char c : Credentials.UserId) {
        user += c == ',' ? std::string("=2C") : c == '=' ? std::string("=3D") : std::string(1, c);
    }
    return "n,a=" + user + ",\x01" + "host=" + Credentials.Host + "\x01" + "port=" + std::to_string(Credentials.Port) +
           "\x01" + "auth=Bearer " + Credentials.Token + "\x01\x01";
}

void TSaslLogin::RunToken(const std::string& mechanism, const TWire& wire) const {
    // The message's fields are separated by \x01, so a control character in the token would end
    // the auth field early; such a token raises before anything is sent.
    if (Credentials.Token.empty() || IsControlText(Credentials.Token)) {
        throw ESaslLoginError(Tr("The access token is empty or holds control characters, so it was not sent."));
    }
    // The whole message goes base64-encoded as the initial response, or after the first empty
    // challenge when the AUTH line would be too long.
    TAuthReply reply = SendFirst(wire, mechanism, Base64Of(TokenMessage(mechanism)));
    std::string reason;
    // The sequence after a refusal is a challenge carrying the error, the client's answer, then
    // -ERR. `round` allows one such challenge; a second one aborts.
    for (int round = 0;; ++round) {
        if (reply.Kind == TAuthReply::TKind::Ok) {
            return;
        }
        if (reply.Kind == TAuthReply::TKind::Refused) {
            RaiseRefused(reply, reason.empty() ? std::string() : "the server refused the token: " + reason);
        }
        if (round >= 1) {
            Abort(wire, TrFormat("The server kept the {0} login going after refusing the token.", mechanism));
        }
        // The only challenge after the token is the server's error, a base64
        // JSON object; the client's answer lets the server end with -ERR.
        std::string decoded;
        // When the challenge is not valid base64, its raw text becomes the reason.
        reason = DecodeBase64(reply.Challenge, decoded) ? VisibleText(Trim(decoded)) : reply.Challenge;
        // Both the line and its traced copy are the same, since neither holds a secret.
        wire.Send(mechanism == "XOAUTH2" ? std::string() : OauthBearerDummy,
                  mechanism == "XOAUTH2" ? std::string() : OauthBearerDummy);
        reply = ReadAuthReply(wire, mechanism);
    }
}
