// The login methods beside USER/PASS without a socket: which mechanism is chosen for what a server offers, and each
// exchange against a scripted server (continuations, refusals with their reasons, the abort with "*", challenges
// that cannot be read), with a check on every case that the trace never holds a secret.

#include "net/SaslLogin.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "net/IdException.h"

namespace {

// ExpectNoSecretTraced searches every traced line for this password and for the token below.
constexpr const char* Password = "Pa55-secret";
constexpr const char* Token = "tok-ABCdef0123456789";

// A server that answers from a list and records what the client sent and what a trace would show.
struct TScriptedWire {
    // Replies are handed out front to back. Sent and Traced grow together, so index i of each
    // comes from the same send call.
    std::deque<std::string> Replies;
    std::vector<std::string> Sent;
    std::vector<std::string> Traced;

    // The read callback throws EIdReadTimeout once the script runs out, so a login that reads more
    // than the case provides fails instead of waiting. Both lambdas capture this, so the
    // TScriptedWire must outlive the login that uses them.
    TSaslLogin::TWire Wire() {
        return {[this](const std::string& line, const std::string& traced) {
                    Sent.push_back(line);
                    Traced.push_back(traced);
                },
                [this] {
                    if (Replies.empty()) {
                        throw EIdReadTimeout();
                    }
                    std::string line = Replies.front();
                    Replies.pop_front();
                    return line;
                }};
    }
};

// A standard Base64 encoder with '=' padding, used to build the expected wire lines apart from the
// code under test. Each 3 bytes become 4 characters; a single leftover byte such as "a" (0x61)
// gives v = 0x610000, indices 24 and 16, so "YQ==".
std::string Base64(const std::string& raw) {
    static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // The loop takes only whole triples, so after it 0, 1 or 2 bytes remain for the padded
    // branches below.
    for (; i + 2 < raw.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(raw[i]) << 16) | (static_cast<unsigned char>(raw[i + 1]) << 8) |
                           static_cast<unsigned char>(raw[i + 2]);
        out += {Alphabet[(v >> 18) & 63], Alphabet[(v >> 12) & 63], Alphabet[(v >> 6) & 63], Alphabet[v & 63]};
    }
    if (i + 1 == raw.size()) {
        const unsigned v = static_cast<unsigned char>(raw[i]) << 16;
        out += {Alphabet[(v >> 18) & 63], Alphabet[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == raw.size()) {
        const unsigned v = (static_cast<unsigned char>(raw[i]) << 16) | (static_cast<unsigned char>(raw[i + 1]) << 8);
        out += {Alphabet[(v >> 18) & 63], Alphabet[(v >> 12) & 63], Alphabet[(v >> 6) & 63], '='};
    }
    return out;
}

// The host and port given here are what the OAUTHBEARER message must name, as the last test
// checks.
TLoginCredentials Credentials(std::string token = std::string()) {
    return TLoginCredentials{"purlox", Password, std::move(token), "mail.example.test", 110};
}

// No traced line holds the password, the token, or the encoded form of a line that carried one.
void ExpectNoSecretTraced(const TScriptedWire& wire) {
    for (size_t i = 0; i < wire.Traced.size(); ++i) {
        const std::string& traced = wire.Traced[i];
        EXPECT_EQ(traced.find(Password), std::string::npos) << traced;
        EXPECT_EQ(traced.find(Token), std::string::npos) << traced;
        const std::string& sent = wire.Sent[i];
        // The payload is the text after the last blank, for example the Base64 in "AUTH PLAIN
        // <b64>", or the whole line for a bare continuation.
        const size_t blank = sent.rfind(' ');
        const std::string payload = blank == std::string::npos ? sent : sent.substr(blank + 1);
        // Payloads of 8 characters or fewer are skipped, so a short visible word is not counted as
        // a leak: "USER purlox" is traced as it is, and its payload "purlox" has 6 characters.
        if (payload.size() > 8) {
            EXPECT_EQ(traced.find(payload), std::string::npos) << "traced " << traced << " for " << sent;
        }
    }
}

// Forced, Offered, Timestamp, PlainSafe and HaveToken are passed straight to Choose in this order.
struct TChoiceCase {
    const char* Name;
    std::string Forced;
    std::vector<std::string> Offered;
    bool Timestamp;
    bool PlainSafe;
    bool HaveToken;
    std::string Expected;  // empty: ESaslLoginError whose text holds ErrorPart
    std::string ErrorPart;
};

class SaslChoiceTest : public testing::TestWithParam<TChoiceCase> {};

// A case with Expected set must return that name. A case with Expected empty must throw
// ESaslLoginError whose message holds ErrorPart, and a return counts as a failure.
TEST_P(SaslChoiceTest, PicksTheStrongestSharedOrRefusesWithAReason) {
    const TChoiceCase& c = GetParam();
    if (!c.Expected.empty()) {
        EXPECT_EQ(TSaslLogin::Choose(c.Forced, c.Offered, c.Timestamp, c.PlainSafe, c.HaveToken), c.Expected);
        return;
    }
    try {
        TSaslLogin::Choose(c.Forced, c.Offered, c.Timestamp, c.PlainSafe, c.HaveToken);
        ADD_FAILURE() << "no error";
    } catch (const ESaslLoginError& e) {
        EXPECT_NE(e.Message.find(c.ErrorPart), std::string::npos) << e.Message;
    }
}

// All six names at once, for the cases that test the choice when every mechanism is offered.
const std::vector<std::string> All = {"CRAM-MD5", "PLAIN", "SCRAM-SHA-1", "SCRAM-SHA-256", "XOAUTH2", "OAUTHBEARER"};

// The cases rank the choices: SCRAM-SHA-256 over SCRAM-SHA-1, then PLAIN, then APOP, then USER.
// With a token, OAUTHBEARER is ranked over XOAUTH2. CRAM-MD5 is never chosen, and PLAIN is skipped
// when PlainSafe is false. A forced name is matched in any case, and a forced USER wins over every
// offer.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaslChoiceTest,
    testing::Values(
        TChoiceCase{"Sha256First", "", All, true, true, false, "SCRAM-SHA-256", ""},
        TChoiceCase{"Sha1Next", "", {"PLAIN", "SCRAM-SHA-1"}, false, true, false, "SCRAM-SHA-1", ""},
        TChoiceCase{"CramMd5IsNeverChosen", "", {"CRAM-MD5", "PLAIN"}, false, true, false, "PLAIN", ""},
        TChoiceCase{"PlainNotInTheOpen", "", {"CRAM-MD5", "PLAIN"}, false, false, false, "USER", ""},
        TChoiceCase{"ApopWhenNothingBetter", "", {"CRAM-MD5"}, true, false, false, "APOP", ""},
        TChoiceCase{"ScramBeatsApop", "", {"SCRAM-SHA-256"}, true, false, false, "SCRAM-SHA-256", ""},
        TChoiceCase{"PlainOverTlsBeatsApop", "", {"PLAIN"}, true, true, false, "PLAIN", ""},
        TChoiceCase{"NothingOffered", "", {}, false, false, false, "USER", ""},
        TChoiceCase{"TokenPrefersOauthBearer", "", All, false, true, true, "OAUTHBEARER", ""},
        TChoiceCase{"TokenWithXoauth2Only", "", {"PLAIN", "XOAUTH2"}, false, true, true, "XOAUTH2", ""},
        TChoiceCase{"TokenButNoTokenLogin", "", {"PLAIN"}, false, true, true, "", "offers SASL PLAIN"},
        TChoiceCase{"ForcedAnyCase", "plain", {"PLAIN"}, false, false, false, "PLAIN", ""},
        TChoiceCase{"ForcedUserAlways", "USER", All, true, true, false, "USER", ""},
        TChoiceCase{"ForcedNotOffered",
                    "SCRAM-SHA-256",
                    {"PLAIN"},
                    false,
                    true,
                    false,
                    "",
                    "does not offer SCRAM-SHA-256 (it offers SASL PLAIN)"},
        TChoiceCase{"ForcedApopWithoutTimestamp", "APOP", All, false, true, false, "", "carries no timestamp"},
        TChoiceCase{"ForcedUnknown", "KERBEROS_V5", All, false, true, false, "", "'KERBEROS_V5' is not a login"},
        TChoiceCase{"ForcedTokenWithoutOne", "XOAUTH2", All, false, true, false, "", "needs an access token"}),
    [](const testing::TestParamInfo<TChoiceCase>& info) { return std::string(info.param.Name); });

// OfferedBy reads only the "SASL" line, not "SASLX". It upper-cases the names and skips extra
// blanks, and a bare "SASL" yields none. Neither "<no timestamp>" nor the unclosed "<x@y" counts
// as a timestamp.
TEST(SaslLoginTest, ReadsTheSaslLineTheTimestampAndComputesTheApopDigest) {
    EXPECT_EQ(TSaslLogin::OfferedBy({"TOP", "SASLX PLAIN", " SASL plain  scram-sha-256 ", "USER"}),
              (std::vector<std::string>{"PLAIN", "SCRAM-SHA-256"}));
    EXPECT_TRUE(TSaslLogin::OfferedBy({"SASL"}).empty());
    EXPECT_EQ(TSaslLogin::TimestampOf("+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>"),
              "<1896.697170952@dbc.mtview.ca.us>");
    EXPECT_EQ(TSaslLogin::TimestampOf("+OK ready <no timestamp>"), "");
    EXPECT_EQ(TSaslLogin::TimestampOf("+OK ready <x@y"), "");
    // The example of RFC 1939.
    EXPECT_EQ(TSaslLogin::ApopDigest("<1896.697170952@dbc.mtview.ca.us>", "tanstaaf"),
              "c4c9334bac560ecc979e58001b3e22fb");
}

// The explicit length 8 keeps both NUL separators of the PLAIN message (NUL, user, NUL, password).
// It goes out on the AUTH line itself, and only the mechanism name stays readable in the trace.
TEST(SaslLoginTest, PlainGoesAsTheInitialResponseAndOnlyItsNameIsTraced) {
    TScriptedWire wire;
    wire.Replies = {"+OK Logged in."};
    TSaslLogin(Credentials()).Run("PLAIN", "+OK ready", wire.Wire());
    ASSERT_EQ(wire.Sent.size(), 1u);
    EXPECT_EQ(wire.Sent[0], "AUTH PLAIN " + Base64(std::string("\0purlox\0", 8) + Password));
    EXPECT_EQ(wire.Traced[0], "AUTH PLAIN ****");
    ExpectNoSecretTraced(wire);
}

// The digest is taken over the greeting's bracketed stamp and the password. The trace keeps the
// user name but hides the digest.
TEST(SaslLoginTest, ApopSendsTheDigestOfTheGreetingsTimestamp) {
    TScriptedWire wire;
    wire.Replies = {"+OK maildrop locked"};
    const std::string stamp = "<42.7@pop.example.test>";
    TSaslLogin(Credentials()).Run("APOP", "+OK hello " + stamp, wire.Wire());
    ASSERT_EQ(wire.Sent.size(), 1u);
    EXPECT_EQ(wire.Sent[0], "APOP purlox " + TSaslLogin::ApopDigest(stamp, Password));
    EXPECT_EQ(wire.Traced[0], "APOP purlox ****");
}

struct TExchangeCase {
    const char* Name;
    std::string Mechanism;
    std::string Token;
    std::deque<std::string> Replies;
    // The lines the client sent after its first one.
    std::vector<std::string> ThenSent;
    // What was raised: "refused" (EIdProtocolReplyError), "unexpected" (EIdUnexpectedReply), "cannot"
    // (ESaslLoginError); empty for a login that succeeds.
    std::string Raised;
    std::string MessagePart;
};

class SaslExchangeTest : public testing::TestWithParam<TExchangeCase> {};

// Each exception type is mapped to the word a case expects. Every case must consume all its
// scripted replies, and none may trace a secret.
TEST_P(SaslExchangeTest, EndsAsTheServerSaysAndNeverTracesASecret) {
    const TExchangeCase& c = GetParam();
    TScriptedWire wire;
    wire.Replies = c.Replies;
    std::string raised;
    std::string message;
    try {
        TSaslLogin(Credentials(c.Token)).Run(c.Mechanism, "+OK ready", wire.Wire());
    } catch (const EIdProtocolReplyError& e) {
        raised = "refused";
        message = e.Message;
    } catch (const EIdUnexpectedReply& e) {
        raised = "unexpected";
        message = e.Message;
    } catch (const ESaslLoginError& e) {
        raised = "cannot";
        message = e.Message;
    }
    EXPECT_EQ(raised, c.Raised) << message;
    EXPECT_NE(message.find(c.MessagePart), std::string::npos) << message;
    // The check on Sent being empty keeps begin() + 1 from running past the end when nothing was
    // sent.
    const std::vector<std::string> then =
        wire.Sent.empty() ? wire.Sent : std::vector<std::string>(wire.Sent.begin() + 1, wire.Sent.end());
    EXPECT_EQ(then, c.ThenSent);
    // gtest builds the message only on failure, so front() is reached only when replies are left.
    EXPECT_TRUE(wire.Replies.empty()) << "unread: " << wire.Replies.front();
    ExpectNoSecretTraced(wire);
}

// A JSON error body in Base64, as a server sends it in a challenge after rejecting a token. The
// refusal message must quote it decoded.
const std::string BearerError = Base64(R"({"status":"invalid_token","schemes":"bearer","scope":"mail"})");
// With 300 more characters the token no longer goes on the first AUTH line: the case below shows
// the client waiting for the empty "+ " challenge and then sending the whole Base64 body.
const std::string LongToken = std::string(Token) + std::string(300, 'x');

// An unreadable challenge is answered with "*" and the server's -ERR is still read. A refused
// OAUTHBEARER challenge gets the fixed answer the case lists, and XOAUTH2 gets an empty line. A
// second challenge aborts the login. A token with control characters stops the login before
// anything is sent.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaslExchangeTest,
    testing::Values(
        TExchangeCase{"PlainRefused",
                      "PLAIN",
                      "",
                      {"-ERR [AUTH] Authentication failed."},
                      {},
                      "refused",
                      "-ERR [AUTH] Authentication failed."},
        TExchangeCase{"ScramBadBase64IsAborted",
                      "SCRAM-SHA-256",
                      "",
                      {"+ !!not base64!!", "-ERR Aborted"},
                      {"*"},
                      "unexpected",
                      "could not be answered"},
        TExchangeCase{"ScramChallengeNotScramIsAborted",
                      "SCRAM-SHA-1",
                      "",
                      {"+ " + Base64("hello"), "-ERR Aborted"},
                      {"*"},
                      "unexpected",
                      "could not be answered"},
        TExchangeCase{
            "ScramOkWithoutServerProof", "SCRAM-SHA-256", "", {"+OK Logged in."}, {}, "unexpected", "without proving"},
        TExchangeCase{"NeitherChallengeNorStatus",
                      "PLAIN",
                      "",
                      {"* OK IMAP ready"},
                      {},
                      "unexpected",
                      "neither a challenge nor a POP3 reply: * OK IMAP ready"},
        TExchangeCase{"BearerAccepted", "OAUTHBEARER", Token, {"+OK Logged in."}, {}, "", ""},
        TExchangeCase{"BearerRefusedWithItsReason",
                      "OAUTHBEARER",
                      Token,
                      {"+ " + BearerError, "-ERR [AUTH] Authentication failed."},
                      {"AQ=="},
                      "refused",
                      "-ERR [AUTH] Authentication failed. (the server refused the token: "
                      "{\"status\":\"invalid_token\""},
        TExchangeCase{"Xoauth2RefusedAnswersWithAnEmptyLine",
                      "XOAUTH2",
                      Token,
                      {"+ " + Base64(R"({"status":"401"})"), "-ERR [AUTH] Authentication failed."},
                      {""},
                      "refused",
                      R"(refused the token: {"status":"401"})"},
        TExchangeCase{"LongTokenWaitsForTheEmptyChallenge",
                      "XOAUTH2",
                      LongToken,
                      {"+ ", "+OK Logged in."},
                      {Base64("user=purlox\x01"
                              "auth=Bearer " +
                              LongToken + "\x01\x01")},
                      "",
                      ""},
        TExchangeCase{"EndlessChallengesAreAborted",
                      "OAUTHBEARER",
                      Token,
                      {"+ e30=", "+ e30=", "-ERR Aborted"},
                      {"AQ==", "*"},
                      "unexpected",
                      "kept the OAUTHBEARER login going"},
        TExchangeCase{"TokenWithControlCharactersIsNotSent",
                      "XOAUTH2",
                      "tok\x01"
                      "en",
                      {},
                      {},
                      "cannot",
                      "control characters"}),
    [](const testing::TestParamInfo<TExchangeCase>& info) { return std::string(info.param.Name); });

// With the user "a,b=c" the header must carry ',' as =2C and '=' as =3D. The host and port from
// Credentials follow, each part ended by \x01.
TEST(SaslLoginTest, TheBearerMessageNamesUserHostAndPort) {
    TScriptedWire wire;
    wire.Replies = {"+OK Logged in."};
    TLoginCredentials credentials = Credentials(Token);
    credentials.UserId = "a,b=c";
    TSaslLogin(credentials).Run("OAUTHBEARER", "+OK ready", wire.Wire());
    ASSERT_EQ(wire.Sent.size(), 1u);
    EXPECT_EQ(wire.Sent[0], "AUTH OAUTHBEARER " + Base64("n,a=a=2Cb=3Dc,\x01host=mail.example.test\x01port=110\x01"
                                                         "auth=Bearer " +
                                                         std::string(Token) + "\x01\x01"));
}

}  // namespace
