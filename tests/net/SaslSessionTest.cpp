// The session's login on the wire, against the scripted fake server: exactly the lines each choice sends (the
// classic session keeps USER/PASS without CAPA; a named USER keeps it after CAPA), a challenge that cannot be read
// aborted with "*", and a method the server does not offer refused before any secret goes out.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "net/MailboxSession.h"
#include "tests/fixtures/FakePop3Server.h"

namespace {

using TLines = std::vector<std::string>;

// Expected in the PASS lines the server receives, yet checked absent from the trace below, so
// whatever the session hands OnTrace for a sent PASS line must leave it out.
constexpr const char* Password = "s3cret-Pass";

// One wire case: the settings that differ between cases, the steps the fake server plays in order,
// the exact lines it must have received, and the failure Count must report.
struct TWireCase {
    const char* Name;
    TIdTlsMode TlsMode;
    std::string Authentication;
    std::vector<TFakeStep> Script;
    TLines Received;  // every line the server got; "AUTH SCRAM-SHA-256 *" matches any initial response
    TSessionFailure Failure;
};

// A single multi-line CAPA reply, ended by the lone dot, offering USER and the SASL methods
// SCRAM-SHA-256 and PLAIN; each case taking a named method decides against this list.
const std::string ScramCapa = "+OK\r\nUSER\r\nSASL SCRAM-SHA-256 PLAIN\r\n.";

class SaslSessionTest : public testing::TestWithParam<TWireCase> {};

TEST_P(SaslSessionTest, SendsExactlyTheLinesOfItsLogin) {
    const TWireCase& c = GetParam();
    TFakePop3Server server;
    server.Script(c.Script);
    TSessionSettings settings;
    settings.Host = "127.0.0.1";
    settings.Port = server.Port();
    settings.TlsMode = c.TlsMode;
    settings.UserId = "ann";
    settings.Password = Password;
    settings.Authentication = c.Authentication;
    settings.ConnectTimeout = 10000;
    settings.ReadTimeout = 10000;
    settings.QuitTimeout = 10000;
    TMailboxSession session(settings);
    std::string trace;
    // Both directions are kept so that a failing expectation prints the whole dialogue.
    session.OnTrace = [&trace](bool sent, std::string_view line) {
        trace += (sent ? "C: " : "S: ") + std::string(line) + "\n";
    };
    // Count drives the whole exchange. As every expected list shows, it logs in, sends STAT and
    // ends with Quit, also when the login fails.
    const TCountResult result = session.Count();
    EXPECT_EQ(result.Failure, c.Failure) << result.Cause << "\n" << trace;
    // Waiting for the close means every line the client sent, Quit included, is in ReceivedLines
    // before they are compared.
    ASSERT_TRUE(server.WaitUntilClientClosed());
    TLines received = server.ReceivedLines();
    // One trailing empty entry is dropped, so the expected lists need not carry it.
    if (!received.empty() && received.back().empty()) {
        received.pop_back();
    }
    ASSERT_EQ(received.size(), c.Received.size()) << trace;
    for (size_t i = 0; i < received.size(); ++i) {
        const std::string& expected = c.Received[i];
        // A trailing " *" compares only the text before the star. For "AUTH PLAIN *" (12
        // characters), the first 11 received characters must be "AUTH PLAIN ", whatever initial
        // response follows; a shorter received line gives a shorter substring and fails.
        if (expected.ends_with(" *")) {
            EXPECT_EQ(received[i].substr(0, expected.size() - 1), expected.substr(0, expected.size() - 1));
        } else {
            EXPECT_EQ(received[i], expected);
        }
    }
    EXPECT_EQ(trace.find(Password), std::string::npos) << trace;
}

// The classic case's empty method and no TLS send no CAPA. A challenge that is not base64 is
// answered with "*" and counts as a protocol error. A -ERR to AUTH PLAIN is a refused login and is
// followed only by Quit. SCRAM-SHA-1, absent from the SASL list, goes straight from CAPA to Quit
// with Failure Other.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaslSessionTest,
    testing::Values(TWireCase{"ClassicSessionHasNoCapaBeforeUser",
                              TIdTlsMode::None,
                              "",
                              LoggedInSteps("+OK 0 0", {TFakeStep::Reply("+OK bye")}),
                              {"USER ann", std::string("PASS ") + Password, "STAT", "Quit"},
                              TSessionFailure::None},
                    TWireCase{"UserNamedKeepsUserPassAfterCapa",
                              TIdTlsMode::ExplicitIfOffered,
                              "USER",
                              {TFakeStep::SendLine("+OK ready"), TFakeStep::Reply(ScramCapa), TFakeStep::Reply("+OK"),
                               TFakeStep::Reply("+OK in"), TFakeStep::Reply("+OK 0 0"), TFakeStep::Reply("+OK bye")},
                              {"CAPA", "USER ann", std::string("PASS ") + Password, "STAT", "Quit"},
                              TSessionFailure::None},
                    TWireCase{"UnreadableChallengeIsAbortedWithStar",
                              TIdTlsMode::ExplicitIfOffered,
                              "",
                              {TFakeStep::SendLine("+OK ready"), TFakeStep::Reply(ScramCapa),
                               TFakeStep::Reply("+ %%not base64%%"), TFakeStep::Reply("-ERR Authentication aborted"),
                               TFakeStep::ReadLine()},
                              {"CAPA", "AUTH SCRAM-SHA-256 *", "*", "Quit"},
                              TSessionFailure::ProtocolError},
                    TWireCase{"RefusedSaslLoginIsALoginRefusal",
                              TIdTlsMode::ExplicitIfOffered,
                              "PLAIN",
                              {TFakeStep::SendLine("+OK ready"), TFakeStep::Reply(ScramCapa),
                               TFakeStep::Reply("-ERR [AUTH] Authentication failed."), TFakeStep::ReadLine()},
                              {"CAPA", "AUTH PLAIN *", "Quit"},
                              TSessionFailure::LoginRefused},
                    TWireCase{"MethodNotOfferedSendsNoSecret",
                              TIdTlsMode::ExplicitIfOffered,
                              "SCRAM-SHA-1",
                              {TFakeStep::SendLine("+OK ready"), TFakeStep::Reply(ScramCapa), TFakeStep::ReadLine()},
                              {"CAPA", "Quit"},
                              TSessionFailure::Other}),
    [](const testing::TestParamInfo<TWireCase>& info) { return std::string(info.param.Name); });

}  // namespace
