// purlox-cli as a whole program: Ctrl+C in the middle of a run, a second one,
// a signal while a copy waits for another program's lock, the password and the
// confirmation typed on a real (pseudo-)terminal with the progress bar drawn
// there, and the bytes that reach pipes.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/CliProcess.h"
#include "tests/fixtures/FakePop3Server.h"
#include "tests/fixtures/TempDir.h"

namespace {

using namespace std::chrono_literals;
using TScript = std::vector<TFakeStep>;
using TMode = TCliProcess::TMode;

bool Plain(const std::string& text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && c != '\n') || u == 0x7f;
    });
}

size_t CountOf(const std::vector<std::string>& lines, const std::string& prefix) {
    return static_cast<size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

class CliProcessTest : public ::testing::Test {
protected:
    std::string Address() const { return "pop3://127.0.0.1:" + std::to_string(Server.Port()); }

    // Waits (bounded) until the server has received `line`.
    bool Received(const std::string& line, std::chrono::milliseconds bound = 10s) const {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto lines = Server.ReceivedLines();
            if (std::find(lines.begin(), lines.end(), line) != lines.end()) {
                return true;
            }
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }

    TFakePop3Server Server;
};

// Every reply comes 300 ms after its command, so that the signal lands while
// deletions are still to be sent; the replies are all +OK, so the script fits
// however many deletions go out before "Quit".
TEST_F(CliProcessTest, CtrlCStopsTheDeletionsAndWhatWasMarkedIsRemovedAndReported) {
    TScript slow;
    for (int i = 0; i < 6; ++i) {
        slow = JoinSteps(slow, {TFakeStep::ReadLine(), TFakeStep::Silence(300ms), TFakeStep::SendLine("+OK")});
    }
    Server.Script(LoggedInSteps("+OK 5 500", JoinSteps({TFakeStep::Reply("-ERR no CAPA")}, slow)));
    TCliProcess cli({"empty", "-y", "--password-stdin", "-u", "ann", Address()}, TMode::Pipes);
    cli.Type("secret\n");
    cli.CloseInput();
    ASSERT_TRUE(Received("DELE 1")) << cli.Stderr();
    cli.Signal(SIGINT);
    const auto status = cli.Wait(15s);
    ASSERT_TRUE(status.has_value()) << "still running";
    ASSERT_TRUE(WIFEXITED(*status)) << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 75);

    ASSERT_TRUE(Server.WaitUntilClientClosed());
    const auto lines = Server.ReceivedLines();
    const size_t deletions = CountOf(lines, "DELE ");
    EXPECT_GE(deletions, 1u);
    EXPECT_LT(deletions, 5u) << "the run was stopped";
    EXPECT_EQ(lines.back(), "Quit") << "what was marked is removed";
    EXPECT_EQ(cli.Stdout(), "Removed " + std::to_string(deletions) + " of 5 messages from ann at " + Address() + ".\n");
    EXPECT_NE(cli.Stderr().find("purlox-cli: Interrupted: the other messages are still on the server.\n"),
              std::string::npos)
        << cli.Stderr();
    EXPECT_NE(cli.Stderr().find("Stopping: no more deletions are sent"), std::string::npos) << cli.Stderr();
    EXPECT_TRUE(Plain(cli.Stdout() + cli.Stderr())) << "no terminal, no control characters";
}

// The mbox is locked by a program that is alive (this test), so that the copy waits for the lock; the signal must
// end that wait rather than let it run its course, and the run still ends with "Quit".
TEST_F(CliProcessTest, ASignalEndsTheWaitForAnotherProgramsLockOnTheArchive) {
    TTempDir dir("purlox-cli-lock");
    const std::string mbox = dir.File("saved.mbox");
    std::ofstream(mbox + ".lock") << ::getpid() << "\n";
    Server.Script(LoggedInSteps(
        "+OK 1 19", {TFakeStep::Reply("-ERR no CAPA"), TFakeStep::ReadLine(), TFakeStep::Send("+OK\r\n1 a\r\n.\r\n"),
                     TFakeStep::ReadLine(), TFakeStep::Send("+OK\r\n1 19\r\n.\r\n"),
                     TFakeStep::Reply("+OK\r\nSubject: a\r\n\r\none\r\n."), TFakeStep::Reply("+OK bye"),
                     TFakeStep::Close()}));
    TCliProcess cli({"empty", "-y", "--password-stdin", "-u", "ann", "--archive", mbox, "--archive-format", "mbox",
                     Address()},
                    TMode::Pipes);
    cli.Type("secret\n");
    cli.CloseInput();
    ASSERT_TRUE(Received("RETR 1")) << cli.Stderr();
    cli.Signal(SIGTERM);
    const std::optional<int> status = cli.Wait(90s);
    ASSERT_TRUE(status.has_value()) << cli.Stderr();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 74) << *status << "\n" << cli.Stderr();
    EXPECT_NE((cli.Stdout() + cli.Stderr())
                  .find("saving failed at message 1 (Stopped while another program held the mailbox's lock)"),
              std::string::npos)
        << cli.Stdout() << cli.Stderr();
    EXPECT_EQ(Server.ReceivedLines().back(), "Quit");
    EXPECT_TRUE(std::filesystem::exists(mbox + ".lock")) << "the other program's lock was removed";
}

TEST_F(CliProcessTest, ASecondCtrlCEndsAtOnce) {
    Server.Script(
        LoggedInSteps("+OK 5 500", {TFakeStep::Reply("-ERR no CAPA"), TFakeStep::ReadLine(), TFakeStep::Silence(60s)}));
    TCliProcess cli({"empty", "-y", "--password-stdin", "-u", "ann", Address()}, TMode::Pipes);
    cli.Type("secret\n");
    ASSERT_TRUE(Received("DELE 1"));
    cli.Signal(SIGTERM);
    ASSERT_TRUE(cli.WaitForError("Stopping:", 30s)) << cli.Stderr();
    const auto start = std::chrono::steady_clock::now();
    cli.Signal(SIGINT);
    const auto status = cli.Wait(30s);
    ASSERT_TRUE(status.has_value()) << "still running";
    // Far below the minute the server stays silent: the run did not wait for it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
    ASSERT_TRUE(WIFSIGNALED(*status)) << *status;
    EXPECT_EQ(WTERMSIG(*status), SIGINT);
}

TEST_F(CliProcessTest, OnATerminalThePasswordIsNotEchoedAndTheRunIsConfirmedWithAProgressBar) {
    Server.Script(
        LoggedInSteps("+OK 3 300", {TFakeStep::Reply("-ERR no CAPA"), TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK"),
                                    TFakeStep::Reply("+OK"), TFakeStep::Reply("+OK")}));
    TCliProcess cli({"empty", "--user", "ann", Address()}, TMode::Terminal);
    ASSERT_TRUE(cli.WaitForError("Password for ann: ", 10s)) << cli.Stderr();
    // The echo goes off right after the prompt is written; a moment for that.
    std::this_thread::sleep_for(200ms);
    cli.Type("Pty-Secret-7\n");
    ASSERT_TRUE(cli.WaitForError("Delete all the messages of ann at " + Address() + "? [y/N] ", 10s)) << cli.Stderr();
    cli.Type("y\n");
    const auto status = cli.Wait(15s);
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0) << cli.Stderr();

    const std::string screen = cli.Stderr();
    EXPECT_EQ(screen.find("Pty-Secret-7"), std::string::npos) << screen;
    EXPECT_NE(screen.find("\r[...."), std::string::npos) << "the bar, drawn in place\n" << screen;
    EXPECT_NE(screen.find("0/3  --/s  --:-- left"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Removed 3 of 3 messages from ann at " + Address() + "."), std::string::npos) << screen;
    EXPECT_EQ(Server.ReceivedLines().at(1), "PASS Pty-Secret-7");
}

TEST_F(CliProcessTest, TheProgramsOwnLinesAndStatuses) {
    TCliProcess help({"--help"}, TMode::Pipes);
    auto status = help.Wait(10s);
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_EQ(help.Stdout().rfind("Usage: purlox-cli", 0), 0u);

    TCliProcess wrong({"empty", "--frobnicate"}, TMode::Pipes);
    status = wrong.Wait(10s);
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 64);
    EXPECT_EQ(wrong.Stdout(), "");
    EXPECT_EQ(wrong.Stderr(),
              "purlox-cli: unrecognized option '--frobnicate'\nTry 'purlox-cli --help' for more information.\n");

    // Without a terminal and without --yes nothing is read or sent.
    TCliProcess refused({"empty", "--password-stdin", "-u", "ann", Address()}, TMode::Pipes);
    refused.Type("secret\n");
    status = refused.Wait(10s);
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 64);
    EXPECT_EQ(Server.Connections(), 0u);
}

}  // namespace
