// Every source of the password, their order, and what each refuses.

#include "cli/PasswordSource.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "cli/InputError.h"
#include "cli/UsageError.h"
#include "tests/cli/FakeConsole.h"
#include "tests/fixtures/TempDir.h"

namespace {

class PasswordSourceTest : public ::testing::Test {
protected:
    // Writes content to a new file under Dir and then sets its mode. The default 0600 shuts out
    // the group and others, so no warning is expected unless a test passes a wider mode.
    std::string File(const std::string& content, mode_t mode = 0600) {
        // The counter gives each call its own name (pw1, pw2, ...), so several files in one test
        // never overwrite each other.
        const std::string path = Dir.File("pw" + std::to_string(++Files));
        // The unnamed stream flushes and closes at the end of this statement, before chmod runs
        // and before the path is read. Binary mode writes "\r\n" exactly as given.
        std::ofstream(path, std::ios::binary) << content;
        ::chmod(path.c_str(), mode);
        return path;
    }

    // Warnings is cleared first, so each check sees only this call's warnings. The user is always
    // "ann", which the expected prompt text relies on. An empty stored password means nothing was
    // remembered.
    std::string Obtain(const TCliOptions& options, const std::string& stored = std::string()) {
        Warnings.clear();
        return ObtainPassword(options, "ann", Console, stored, Warnings);
    }

    TTempDir Dir;
    int Files = 0;
    TFakeConsole Console;
    std::string Warnings;
};

TEST_F(PasswordSourceTest, AFileGivesItsFirstLine) {
    // Only the first line is taken. Its "\n" or "\r\n" ending is dropped, but trailing blanks stay
    // part of the password.
    const struct {
        const char* Content;
        const char* Expected;
    } cases[] = {
        {"secret\n", "secret"},
        {"secret", "secret"},
        {"with blanks  \r\nsecond line\n", "with blanks  "},
    };
    for (const auto& c : cases) {
        TCliOptions options;
        options.PasswordFile = File(c.Content);
        EXPECT_EQ(Obtain(options), c.Expected);
        EXPECT_EQ(Warnings, "");
    }
    EXPECT_EQ(Console.LinesRead, 0) << "standard input is left alone";
}

// A missing file, an empty file and a file whose first line is empty are each refused with
// EInputError, and the message names the path. Reaching ADD_FAILURE means nothing was thrown.
TEST_F(PasswordSourceTest, AFileThatCannotBeUsedIsNamed) {
    const std::string missing = Dir.File("missing");
    const std::string empty = File("");
    const std::string blankLine = File("\nsecret\n");
    for (const std::string& path : {missing, empty, blankLine}) {
        TCliOptions options;
        options.PasswordFile = path;
        try {
            Obtain(options);
            ADD_FAILURE() << path;
        } catch (const EInputError& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
    }
}

// A file readable by others (0644) is still used. The single warning line names the file and the
// chmod that fixes it.
TEST_F(PasswordSourceTest, AFileOthersCanReadIsWarnedAbout) {
    TCliOptions options;
    options.PasswordFile = File("secret\n", 0644);
    EXPECT_EQ(Obtain(options), "secret");
    EXPECT_EQ(Warnings, "warning: other users can read the password file " + *options.PasswordFile + " (chmod go-r)\n");
}

TEST_F(PasswordSourceTest, StandardInputGivesItsFirstLine) {
    TCliOptions options;
    options.PasswordStdin = true;
    Console.Input = {"from stdin", "next"};
    // A password on standard input is taken even when a stored one is given, and only one line is
    // consumed, so "next" is left.
    EXPECT_EQ(Obtain(options, "stored"), "from stdin") << "before the stored one";
    EXPECT_EQ(Console.Input.size(), 1u);

    // An empty stream and an empty first line are both refused. When standard input is not a
    // terminal, no prompt is written.
    Console.Input.clear();
    EXPECT_THROW(Obtain(options), EInputError) << "nothing on standard input";
    Console.Input = {""};
    EXPECT_THROW(Obtain(options), EInputError) << "an empty line";
    EXPECT_TRUE(Console.Prompts.empty());

    // When standard input is a terminal, the same option prompts with the user's name before
    // reading.
    Console.InputTerminal = true;
    Console.Input = {"typed"};
    EXPECT_EQ(Obtain(options), "typed");
    EXPECT_EQ(Console.Prompts, std::vector<std::string>{"Password for ann: "}) << "a terminal: without echo";
}

// A stored password is used as is, without prompting, even on a terminal.
TEST_F(PasswordSourceTest, TheStoredPasswordComesBeforeThePrompt) {
    TCliOptions options;
    options.Stored = true;
    Console.InputTerminal = true;
    EXPECT_EQ(Obtain(options, "remembered"), "remembered");
    EXPECT_TRUE(Console.Prompts.empty());

    // A password file takes priority over the stored password.
    TCliOptions fileWins = options;
    fileWins.PasswordFile = File("from file\n");
    EXPECT_EQ(Obtain(fileWins, "remembered"), "from file");
}

TEST_F(PasswordSourceTest, OnATerminalThePasswordIsAskedFor) {
    TCliOptions options;
    Console.InputTerminal = true;
    Console.Input = {"typed"};
    EXPECT_EQ(Obtain(options), "typed");
    EXPECT_EQ(Console.Prompts, std::vector<std::string>{"Password for ann: "});

    // With Stored set but an empty stored password, the terminal prompt is used instead.
    options.Stored = true;
    Console.Input = {"typed again"};
    EXPECT_EQ(Obtain(options, ""), "typed again") << "nothing remembered: asked for";

    Console.Input.clear();
    EXPECT_THROW(Obtain(options), EInputError) << "end of input at the prompt";
}

// With no file, no stdin option, no Stored option and no terminal, EUsageError lists every way to
// give a password.
TEST_F(PasswordSourceTest, WithoutAnySourceTheUserIsToldWhatToGive) {
    TCliOptions options;
    Console.Input = {"never read"};
    try {
        Obtain(options);
        ADD_FAILURE();
    } catch (const EUsageError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "no password: use --password-file FILE, --password-stdin or --stored, or run on a terminal");
    }
    // With Stored set but nothing stored, the message points to the setting that was off.
    options.Stored = true;
    try {
        Obtain(options, "");
        ADD_FAILURE();
    } catch (const EUsageError& e) {
        EXPECT_NE(std::string(e.what()).find("\"Remember the password\" was off"), std::string::npos) << e.what();
    }
    // In neither case is anything read from the console.
    EXPECT_EQ(Console.LinesRead, 0);
}

}  // namespace
