// Every login method against a real Dovecot set up to offer it: the session logs in with the mechanism expected
// for what the server offers, empties the mailbox, and a wrong password or token is a refused login with the
// server's reason. The OAuth 2.0 mechanisms ask a token-checking service the test runs on loopback.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/MailboxSession.h"
#include "tests/fixtures/DovecotServer.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TokenCheckServer.h"

namespace {

constexpr const char* GoodToken = "purlox-good-token-0123456789";

struct TMechanismCase {
    const char* Name;
    std::string DovecotMechanisms;
    bool OAuth;
    std::string Forced;        // the session's Authentication
    std::string ExpectedLine;  // the login's first line as the trace shows it
    std::string RefusalPart;   // in the refused login's cause
};

// Dovecot with `c`'s mechanisms; for OAuth its oauth2 passdb asks `tokens`.
std::unique_ptr<TDovecotServer> StartServer(const TMechanismCase& c, const TTokenCheckServer& tokens,
                                            const TTempDir& dir) {
    TDovecotAuth auth;
    auth.Mechanisms = c.DovecotMechanisms;
    if (c.OAuth) {
        auth = tokens.DovecotAuth(dir.File("oauth2.conf.ext"));
    }
    return std::make_unique<TDovecotServer>(0, TDovecotTls{}, auth);
}

TSessionSettings SettingsFor(const TDovecotServer& server, const TMechanismCase& c, bool right) {
    TSessionSettings settings;
    settings.Host = "127.0.0.1";
    // As the window and purlox-cli do for a bare host: CAPA first (Dovecot here offers no STLS).
    settings.TlsMode = TIdTlsMode::ExplicitIfOffered;
    settings.Port = server.Port();
    settings.UserId = server.User();
    settings.Password = c.OAuth || right ? server.Password() : "wrong-password";
    if (c.OAuth) {
        settings.Token = right ? GoodToken : "purlox-revoked-token";
    }
    settings.Authentication = c.Forced;
    settings.ConnectTimeout = 10000;
    settings.ReadTimeout = 30000;
    settings.QuitTimeout = 30000;
    return settings;
}

class SaslLoginDovecotTest : public testing::TestWithParam<TMechanismCase> {};

TEST_P(SaslLoginDovecotTest, LogsInEmptiesAndReportsARefusalWithTheServersReason) {
    const TMechanismCase& c = GetParam();
    TTempDir dir("purlox-oauth");
    ::chmod(dir.Path().c_str(), 0755);
    TTokenCheckServer tokens(GoodToken, "purlox");
    const auto server = StartServer(c, tokens, dir);
    server->FillMailbox(3);

    std::vector<std::string> trace;
    TMailboxSession session(SettingsFor(*server, c, true));
    session.OnTrace = [&trace](bool sent, std::string_view line) {
        trace.push_back((sent ? "C: " : "S: ") + std::string(line));
    };
    const TEmptyResult result = session.Empty();
    std::string transcript;
    for (const std::string& line : trace) {
        transcript += line + "\n";
    }
    ASSERT_EQ(result.Failure, TSessionFailure::None) << result.Cause << "\n" << transcript << server->Log();
    EXPECT_TRUE(result.QuitConfirmed);
    EXPECT_EQ(result.Removed(), 3);
    EXPECT_TRUE(server->WaitForMessageCount(0, 30000)) << server->MessageCount() << " left";
    EXPECT_NE(transcript.find("C: " + c.ExpectedLine + "\n"), std::string::npos) << transcript;
    EXPECT_EQ(transcript.find("C: USER"),
              c.ExpectedLine.starts_with("USER") ? transcript.find("C: USER") : std::string::npos)
        << transcript;
    EXPECT_EQ(transcript.find(server->Password()), std::string::npos) << transcript;
    EXPECT_EQ(transcript.find(GoodToken), std::string::npos) << transcript;
    if (c.OAuth) {
        EXPECT_EQ(tokens.TokensAsked(), GoodToken);
    }

    TMailboxSession refused(SettingsFor(*server, c, false));
    const TEmptyResult failed = refused.Empty();
    EXPECT_EQ(failed.Failure, TSessionFailure::LoginRefused) << failed.Cause << "\n" << server->Log();
    EXPECT_NE(failed.Cause.find(c.RefusalPart), std::string::npos) << failed.Cause;
    EXPECT_FALSE(failed.LoggedIn);
}

INSTANTIATE_TEST_SUITE_P(
    Mechanisms, SaslLoginDovecotTest,
    testing::Values(TMechanismCase{"ScramSha256", "plain scram-sha-256", false, "", "AUTH SCRAM-SHA-256 ****",
                                   "-ERR [AUTH] Authentication failed."},
                    TMechanismCase{"Plain", "plain", false, "", "AUTH PLAIN ****",
                                   "-ERR [AUTH] Authentication failed."},
                    TMechanismCase{"CramMd5OfferedButNotChosen", "cram-md5 plain", false, "", "AUTH PLAIN ****",
                                   "-ERR [AUTH] Authentication failed."},
                    TMechanismCase{"ApopWithTheGreetingsTimestamp", "apop", false, "", "APOP purlox ****",
                                   "-ERR [AUTH] Authentication failed."},
                    TMechanismCase{"UserPassWhenForced", "plain scram-sha-256", false, "user", "USER purlox",
                                   "-ERR [AUTH] Authentication failed."},
                    TMechanismCase{"OAuthBearer", "plain oauthbearer xoauth2", true, "", "AUTH OAUTHBEARER ****",
                                   "refused the token: {"},
                    TMechanismCase{"Xoauth2WhenForced", "plain oauthbearer xoauth2", true, "XOAUTH2",
                                   "AUTH XOAUTH2 ****", "refused the token: {"}),
    [](const testing::TestParamInfo<TMechanismCase>& info) { return std::string(info.param.Name); });

}  // namespace
