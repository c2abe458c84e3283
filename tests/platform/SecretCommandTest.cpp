// The command that prints a password or a token: its words split as a shell would split them, without a shell, and
// every way it can fail to give a secret (not found, non-zero exit, a signal, nothing printed, no end in time).

#include "platform/process/SecretCommand.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

struct TSplitCase {
    const char* Name;
    std::string Command;
    std::vector<std::string> Words;  // empty: ESecretCommandError
};

class SecretCommandSplitTest : public testing::TestWithParam<TSplitCase> {};

TEST_P(SecretCommandSplitTest, SplitsLikeAShellWithoutExpanding) {
    const TSplitCase& c = GetParam();
    if (c.Words.empty()) {
        EXPECT_THROW(TSecretCommand::Split(c.Command), ESecretCommandError);
    } else {
        EXPECT_EQ(TSecretCommand::Split(c.Command), c.Words);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SecretCommandSplitTest,
    testing::Values(
        TSplitCase{"Blanks", "  pass\tshow  mail ", {"pass", "show", "mail"}},
        TSplitCase{"SingleQuotesKeepAll", R"(helper '$HOME a\b' x)", {"helper", R"($HOME a\b)", "x"}},
        TSplitCase{"DoubleQuotesKeepEscapedQuote", R"(helper "a \"b\" \\ \n")", {"helper", R"(a "b" \ \n)"}},
        TSplitCase{"BackslashOutsideQuotes", R"(helper a\ b)", {"helper", "a b"}},
        TSplitCase{"QuotesJoinAWord", R"(he'lp'"er")", {"helper"}},
        TSplitCase{"EmptyQuotedWord", "helper ''", {"helper", ""}},
        TSplitCase{"NoExpansionNoRedirection", "echo $HOME > /tmp/x; ls", {"echo", "$HOME", ">", "/tmp/x;", "ls"}},
        TSplitCase{"UnfinishedSingle", "helper 'abc", {}}, TSplitCase{"UnfinishedDouble", "helper \"abc", {}},
        TSplitCase{"Empty", "   ", {}}),
    [](const testing::TestParamInfo<TSplitCase>& info) { return std::string(info.param.Name); });

struct TRunCase {
    const char* Name;
    std::string Command;
    int TimeoutMs;
    std::string Secret;       // empty: ESecretCommandError
    std::string MessagePart;  // in its message
};

class SecretCommandRunTest : public testing::TestWithParam<TRunCase> {};

TEST_P(SecretCommandRunTest, GivesTheFirstLineOrSaysWhyNot) {
    const TRunCase& c = GetParam();
    const TSecretCommand command(c.Command, "token", c.TimeoutMs);
    if (!c.Secret.empty()) {
        EXPECT_EQ(command.Run(), c.Secret);
        return;
    }
    try {
        const std::string secret = command.Run();
        ADD_FAILURE() << "gave " << secret;
    } catch (const ESecretCommandError& e) {
        EXPECT_NE(e.Message.find(c.MessagePart), std::string::npos) << e.Message;
        EXPECT_NE(e.Message.find("'" + c.Command + "'"), std::string::npos) << e.Message;
    }
}

// Generous bounds for a busy machine; only the timeout case waits for its bound.
INSTANTIATE_TEST_SUITE_P(
    Cases, SecretCommandRunTest,
    testing::Values(TRunCase{"FirstLineOnly", R"(printf 'tok-1\r\nsecond\n')", 30000, "tok-1", ""},
                    TRunCase{"NoShellExpansion", "echo $HOME", 30000, "$HOME", ""},
                    TRunCase{"QuotedArgument", R"(printf '%s\n' "a b")", 30000, "a b", ""},
                    TRunCase{"WithoutLineEnd", "printf secret", 30000, "secret", ""},
                    TRunCase{"NotFound", "/nonexistent/purlox-token-helper --x", 30000, "",
                             "could not be started: No such file or directory."},
                    TRunCase{"NonZeroExit", "sh -c 'echo tok; exit 3'", 30000, "", "failed (exit status 3)."},
                    TRunCase{"Signal", "sh -c 'kill -9 $$'", 30000, "", "was ended by signal 9."},
                    TRunCase{"EmptyOutput", "true", 30000, "", "printed no token."},
                    TRunCase{"EmptyFirstLine", R"(printf '\nlater\n')", 30000, "", "printed no token."},
                    TRunCase{"NoEndInTime", "sleep 60", 300, "", "did not finish within 1 second, so it was stopped."},
                    TRunCase{"PrintsButLingers", "sh -c 'echo tok; exec sleep 60'", 300, "",
                             "did not finish within 1 second"}),
    [](const testing::TestParamInfo<TRunCase>& info) { return std::string(info.param.Name); });

// A command that starts a process which keeps its output open (an agent) has said its line once it has exited:
// the secret comes without waiting for that process to end.
TEST(SecretCommandRun, ALineAndAnExitAreEnoughThoughABackgroundProcessHoldsTheOutput) {
    char folder[] = "/tmp/purlox-secret-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string pidFile = std::string(folder) + "/agent.pid";
    const TSecretCommand command("sh -c 'echo tok-2; sleep 120 & echo $! > " + pidFile + "'", "token", 20000);
    std::string secret;
    try {
        secret = command.Run();
    } catch (const ESecretCommandError& e) {
        ADD_FAILURE() << e.Message;
    }
    EXPECT_EQ(secret, "tok-2");
    // The agent is the test's to end.
    pid_t agent = 0;
    std::ifstream(pidFile) >> agent;
    EXPECT_GT(agent, 0);
    if (agent > 0) {
        ::kill(agent, SIGKILL);
    }
    ::unlink(pidFile.c_str());
    ::rmdir(folder);
}

}  // namespace
