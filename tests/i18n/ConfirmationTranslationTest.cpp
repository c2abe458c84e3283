// The confirmation's question and answers in the user's language: under German "[j/N]", and "j" or "ja" (as well
// as the English "y" and "yes") answer yes. The catalogues are the build's; C.UTF-8 lets LANGUAGE choose.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "cli/Confirmation.h"
#include "platform/core/Translation.h"
#include "tests/cli/FakeConsole.h"

namespace {

class ConfirmationTranslationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_MESSAGES");
        ::setenv("LANG", "C.UTF-8", 1);
        ::setenv("LANGUAGE", "de", 1);
        Translation::Start(PURLOX_BUILD_LOCALEDIR);
    }
};

TEST_F(ConfirmationTranslationTest, GermanAsksWithJaAndNeinAndTakesBothLanguagesYes) {
    struct TCase {
        const char* Answer;
        bool Yes;
    };
    const TCase cases[] = {
        {"j", true}, {"Ja", true}, {" ja ", true}, {"y", true}, {"YES", true},
        {"n", false}, {"nein", false}, {"", false}, {"jaja", false}, {"o", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Answer);
        TFakeConsole console;
        console.Input = {c.Answer};
        EXPECT_EQ(AskConfirmation(console, "Alles löschen?"), c.Yes);
        EXPECT_EQ(console.Stderr(), "Alles löschen? [j/N] ");
    }
}

}  // namespace
