// The "Authentication…" dialog: what it takes and refuses, that the choice is stored and read back, and that the
// window's sessions use it (the method, and the token command run when the session asks for the token).

#include "app/AuthenticationDialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>

#include <fstream>
#include <string>

#include "app/SessionSetup.h"
#include "net/ServerAddress.h"
#include "platform/process/SecretCommand.h"
#include "tests/fixtures/BoxAnswerer.h"
#include "tests/fixtures/RegistryTestSupport.h"

namespace {

// One choice of login method and the warning it should draw; Name becomes the test's name.
struct TProblemCase {
    const char* Name;
    TLoginMethod Choice;
    std::string Problem;  // the start of the sentence; empty for a choice that can work
};

class AuthenticationChoiceTest : public testing::TestWithParam<TProblemCase> {};

TEST_P(AuthenticationChoiceTest, OkIsTakenOnlyForAChoiceThatCanWork) {
    const TProblemCase& c = GetParam();
    const std::string problem = TAuthenticationDialog::ProblemWith(c.Choice);
    // Only the start of the sentence is fixed. An empty Problem lets this check pass for any text,
    // which is why the next line checks emptiness as well.
    EXPECT_EQ(problem.substr(0, c.Problem.size()), c.Problem);
    EXPECT_EQ(problem.empty(), c.Problem.empty()) << problem;

    TBoxAnswerer answerer;
    // Ok answers the warning box that a refused choice shows. A choice that can work shows no box,
    // so the answer stays unused.
    answerer.Queue(QMessageBox::Ok);
    TAuthenticationDialog dialog;
    dialog.SetChoice(c.Choice);
    EXPECT_EQ(dialog.Choice(), c.Choice);
    // For a refused choice, accept() shows the warning and leaves result() other than Accepted.
    dialog.accept();
    EXPECT_EQ(dialog.result() == QDialog::Accepted, c.Problem.empty());
    ASSERT_EQ(answerer.Seen.size(), c.Problem.empty() ? 0u : 1u);
    if (!c.Problem.empty()) {
        EXPECT_EQ(answerer.Seen[0].Text, problem);
        EXPECT_EQ(answerer.Seen[0].Icon, QMessageBox::Warning);
    }
}

// Each case's Name becomes the test's name, so a failure names the choice.
INSTANTIATE_TEST_SUITE_P(
    Cases, AuthenticationChoiceTest,
    testing::Values(TProblemCase{"Automatic", {"", ""}, ""},
                    TProblemCase{"AutomaticWithToken", {"", "oama access ann"}, ""},
                    TProblemCase{"ScramInsisted", {"SCRAM-SHA-256", ""}, ""},
                    TProblemCase{"UserPass", {"USER", ""}, ""},
                    TProblemCase{"BearerWithCommand", {"OAUTHBEARER", "helper"}, ""},
                    TProblemCase{"Xoauth2WithoutCommand", {"XOAUTH2", ""}, "XOAUTH2 logs in with an access token"},
                    TProblemCase{"PasswordMethodWithCommand", {"PLAIN", "helper"}, "PLAIN logs in with the password"}),
    [](const testing::TestParamInfo<TProblemCase>& info) { return std::string(info.param.Name); });

TEST(AuthenticationDialogTest, TheChoiceIsStoredAndTheWindowsSessionsUseIt) {
    // Load and Save work inside the isolated XDG folders, so nothing stored here outlives the
    // test.
    registry_test::TIsolatedXdg xdg;
    EXPECT_EQ(TLoginMethod::Load(), TLoginMethod{}) << "automatic, no command, when nothing is stored";
    const TServerAddress server = TServerAddress::Parse("pop.example.test");
    const TSessionSettings automatic = SessionSetup::SettingsFor(server, "ann", "pw");
    EXPECT_EQ(automatic.Authentication, "");
    EXPECT_FALSE(automatic.TokenSource);

    // printf writes tok en plus a newline. TokenSource gives back tok en, with the space kept and
    // the newline gone.
    TLoginMethod choice{"OAUTHBEARER", R"(printf '%s\n' "tok en")"};
    choice.Save();
    EXPECT_EQ(TLoginMethod::Load(), choice);
    const TSessionSettings settings = SessionSetup::SettingsFor(server, "ann", "pw");
    EXPECT_EQ(settings.Authentication, "OAUTHBEARER");
    ASSERT_TRUE(settings.TokenSource);
    EXPECT_EQ(settings.TokenSource(), "tok en");

    // The command false exits with a failure status, which surfaces as ESecretCommandError.
    TLoginMethod{"XOAUTH2", "false"}.Save();
    EXPECT_THROW(SessionSetup::SettingsFor(server, "ann", "pw").TokenSource(), ESecretCommandError);
}

}  // namespace
