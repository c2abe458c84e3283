// purlox-cli run as a whole program: Ctrl+C stops the account under way and starts no other.

#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/CliProcess.h"
#include "tests/fixtures/FakePop3Server.h"
#include "tests/fixtures/Loopback.h"
#include "tests/fixtures/RegistryTestSupport.h"

namespace {

using namespace std::chrono_literals;
using TMode = TCliProcess::TMode;

// Adds an account by running purlox-cli account add, its password on standard input.
void AddAccount(const std::string& name, const std::string& server) {
    TCliProcess add({"account", "add", name, "-u", "ann", "--password-stdin", "--every-message", server},
                    TMode::Pipes);
    add.Type("secret\n");
    add.CloseInput();
    const auto status = add.Wait(30s);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << add.Stderr();
}

TEST(CliRunSignalTest, CtrlCStopsTheAccountUnderWayAndStartsNoOther) {
    registry_test::TIsolatedXdg xdg;
    const TScopedEnv state("XDG_STATE_HOME", xdg.Temp.File("state"));
    const TScopedEnv runtime("XDG_RUNTIME_DIR", xdg.Temp.File("runtime"));
    TFakePop3Server server;
    // Logged in, the server reads the overview's first command and then says nothing for a minute.
    server.Script(LoggedInSteps("+OK 5 500",
                                {TFakeStep::Reply("-ERR no CAPA"), TFakeStep::ReadLine(), TFakeStep::Silence(60s)}));
    AddAccount("slow", "pop3://127.0.0.1:" + std::to_string(server.Port()));
    // Were it started, nothing listens there: its failure would be another one.
    AddAccount("later", "pop3://127.0.0.1:" + std::to_string(UnusedLoopbackPort()));

    TCliProcess run({"run", "--all"}, TMode::Pipes);
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (server.ReceivedLines().size() < 4 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_GE(server.ReceivedLines().size(), 4U) << run.Stderr();
    run.Signal(SIGINT);
    const auto status = run.Wait(30s);
    ASSERT_TRUE(status.has_value()) << "still running";
    ASSERT_TRUE(WIFEXITED(*status)) << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 75) << run.Stdout() << run.Stderr();
    EXPECT_NE(run.Stdout().find("slow: failed (status 75): "), std::string::npos) << run.Stdout();
    EXPECT_NE(run.Stdout().find("later: failed (status 75): Interrupted before this account's run started; nothing "
                                "was touched.\n"),
              std::string::npos)
        << run.Stdout();
}

}  // namespace
