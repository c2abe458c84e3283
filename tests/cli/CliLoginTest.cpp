// purlox-cli's login options in-process against Dovecot: --password-command, --auth and --token-command, each
// with its success, its refusal by the server (77 with the reason) and the command that gives no secret (66);
// the verbose trace never shows the password or the token.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "cli/CliProgram.h"
#include "tests/cli/FakeConsole.h"
#include "tests/fixtures/DovecotServer.h"
#include "tests/fixtures/RegistryTestSupport.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TokenCheckServer.h"

namespace {

using TArgs = std::vector<std::string>;

// The token the TTokenCheckServer is built with; the token rows print it from their command, and
// the run's standard error must never contain it.
constexpr const char* GoodToken = "cli-good-token-42";

// One login scenario per row; when OAuth is set, Mechanisms goes unused because the whole Dovecot
// auth setup is replaced by the token server's.
struct TLoginCase {
    const char* Name;
    bool OAuth;
    std::string Mechanisms;  // Dovecot's, without OAuth
    TArgs Options;           // PASSWORD stands for the test user's password
    // The exit status Run must return: the rows expect 0 on success, 77 when the server refuses,
    // 69 when the chosen method is not offered and 66 when the command yields no secret.
    int Status;
    // Only a substring; for the successful rows it is the verbose trace of the login command, with
    // its secret shown as ****.
    std::string InError;  // in standard error
};

class CliLoginTest : public testing::TestWithParam<TLoginCase> {
protected:
    TFakeConsole Console;
    registry_test::TIsolatedXdg Xdg;
};

TEST_P(CliLoginTest, EndsWithTheStatusAndNeverShowsASecret) {
    const TLoginCase& c = GetParam();
    // Mode 0755 lets other users read and enter the directory, where the OAuth configuration for
    // Dovecot is written when the row asks for OAuth.
    TTempDir dir("purlox-cli-oauth");
    ::chmod(dir.Path().c_str(), 0755);
    TTokenCheckServer tokens(GoodToken, "purlox");
    TDovecotAuth auth;
    auth.Mechanisms = c.Mechanisms;
    if (c.OAuth) {
        auth = tokens.DovecotAuth(dir.File("oauth2.conf.ext"));
    }
    TDovecotServer server(0, TDovecotTls{}, auth);
    // Two messages go in first; a successful 'empty' must leave zero and any failed run must leave
    // both, which the last check waits for.
    server.FillMailbox(2);
    const std::string address = "127.0.0.1:" + std::to_string(server.Port());
    // -v turns on the trace that InError matches for the successful rows, and -y answers the
    // confirmation so no prompt is needed.
    TArgs args = {"empty", "-y", "-v", "-u", server.User(), address};
    // Each option is a copy, so replacing every PASSWORD in it leaves the row untouched;
    // "--password-command=printf PASSWORD" becomes printf followed by the server's password, 8
    // being the length of PASSWORD.
    for (std::string option : c.Options) {
        for (size_t at; (at = option.find("PASSWORD")) != std::string::npos;) {
            option.replace(at, 8, server.Password());
        }
        args.push_back(option);
    }
    TCliProgram program(Console);
    program.AdjustSettings = [](TSessionSettings& s) {
        s.ConnectTimeout = 10000;
        s.ReadTimeout = 30000;
        s.QuitTimeout = 30000;
    };
    const int status = program.Run(args);
    EXPECT_EQ(status, c.Status) << Console.Stdout() << Console.Stderr() << server.Log();
    EXPECT_NE(Console.Stderr().find(c.InError), std::string::npos) << Console.Stderr();
    // Every row, passing or failing, must keep both secrets out of standard error.
    EXPECT_EQ(Console.Stderr().find(server.Password()), std::string::npos) << Console.Stderr();
    EXPECT_EQ(Console.Stderr().find(GoodToken), std::string::npos) << Console.Stderr();
    EXPECT_TRUE(server.WaitForMessageCount(c.Status == 0 ? 0 : 2)) << server.Log();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliLoginTest,
    testing::Values(
        TLoginCase{"PasswordCommandWithScram",
                   false,
                   "plain scram-sha-256",
                   {"--password-command", "printf '%s\\n' PASSWORD"},
                   0,
                   "C: AUTH SCRAM-SHA-256 ****"},
        TLoginCase{"UserPassWhenAsked",
                   false,
                   "plain scram-sha-256",
                   {"--password-command=printf PASSWORD", "--auth=user"},
                   0,
                   "C: PASS ****"},
        TLoginCase{"WrongPasswordFromTheCommand",
                   false,
                   "plain scram-sha-256",
                   {"--password-command=printf wrong"},
                   77,
                   "purlox-cli: -ERR [AUTH] Authentication failed."},
        TLoginCase{"MethodNotOffered",
                   false,
                   "plain",
                   {"--password-command=printf PASSWORD", "--auth=SCRAM-SHA-1"},
                   69,
                   "The server does not offer SCRAM-SHA-1 (it offers SASL PLAIN)."},
        TLoginCase{"PasswordCommandFails",
                   false,
                   "plain",
                   {"--password-command=sh -c 'exit 2'"},
                   66,
                   "purlox-cli: The password command 'sh -c 'exit 2'' failed (exit status 2)."},
        TLoginCase{
            "Token", true, "", {"--token-command", std::string("printf ") + GoodToken}, 0, "C: AUTH OAUTHBEARER ****"},
        TLoginCase{"TokenWithXoauth2",
                   true,
                   "",
                   {"--auth=xoauth2", std::string("--token-command=echo ") + GoodToken},
                   0,
                   "C: AUTH XOAUTH2 ****"},
        TLoginCase{"TokenRefused",
                   true,
                   "",
                   {"--token-command=echo revoked-token"},
                   77,
                   "-ERR [AUTH] Authentication failed. (the server refused the token: {\""},
        TLoginCase{"TokenCommandPrintsNothing",
                   true,
                   "",
                   {"--token-command=true"},
                   66,
                   "purlox-cli: The token command 'true' printed no token."}),
    [](const testing::TestParamInfo<TLoginCase>& info) { return std::string(info.param.Name); });

}  // namespace
