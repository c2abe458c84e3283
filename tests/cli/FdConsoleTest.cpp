// The console on real descriptors: lines from a pipe, and the password read
// from a pseudo-terminal with its echo off and back on afterwards.

#include "cli/FdConsole.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "cli/InputError.h"

namespace {

using namespace std::chrono_literals;

// Both ends of a pipe, closed at the end.
struct TPipe {
    // pipe2 with O_CLOEXEC keeps both descriptors out of any program this process execs; if the
    // call fails, both stay -1.
    TPipe() { EXPECT_EQ(::pipe2(Fds, O_CLOEXEC), 0); }
    // The write end goes through CloseWrite, so a test that already closed it does not close the
    // same number twice.
    ~TPipe() {
        CloseWrite();
        ::close(Fds[0]);
    }
    // A short or failed write fails the test; ASSERT here returns only from Write, not from the
    // test body.
    void Write(const std::string& text) { ASSERT_EQ(::write(Fds[1], text.data(), text.size()), ssize_t(text.size())); }
    void CloseWrite() {
        // -1 marks the write end as closed, which makes a second CloseWrite, such as the
        // destructor's, do nothing.
        if (Fds[1] >= 0) {
            ::close(Fds[1]);
            Fds[1] = -1;
        }
    }
    int Read() const { return Fds[0]; }
    int WriteEnd() const { return Fds[1]; }
    int Fds[2] = {-1, -1};
};

// What arrives on `fd` within `bound`, stopping early once `until` is seen.
std::string Drain(int fd, std::chrono::milliseconds bound, const std::string& until = std::string()) {
    // Poll waits at most 20 ms at a time, so the deadline is checked at least that often; a poll
    // timeout or error just loops again.
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) {
            continue;
        }
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // End of file (0) or a read error stops the drain; on a pseudo-terminal master, a read
        // error is what follows once the slave is gone.
        if (n <= 0) {
            break;
        }
        seen.append(buffer, static_cast<size_t>(n));
        // The search runs over everything gathered so far, so a marker split across two reads is
        // still found; with no marker, draining lasts the whole bound.
        if (!until.empty() && seen.find(until) != std::string::npos) {
            break;
        }
    }
    return seen;
}

// The CR before LF is dropped, an empty line gives "" rather than nullopt, and a last line with no
// line end is still returned; only end of input gives nullopt.
TEST(FdConsole, ReadsLinesOneByOneAndLeavesTheRestOnTheDescriptor) {
    TPipe in;
    TPipe out;
    TFdConsole console(in.Read(), out.WriteEnd(), out.WriteEnd());
    in.Write("first\r\nsecond\n\nlast without end");
    in.CloseWrite();
    EXPECT_EQ(console.ReadLine(), "first");
    EXPECT_EQ(console.ReadLine(), "second");
    EXPECT_EQ(console.ReadLine(), "");
    EXPECT_EQ(console.ReadLine(), "last without end");
    EXPECT_EQ(console.ReadLine(), std::nullopt);
    EXPECT_FALSE(console.InputIsTerminal());
    EXPECT_FALSE(console.ErrorIsTerminal());
    // Pipes are not terminals, so the console falls back to 80 columns.
    EXPECT_EQ(console.ErrorColumns(), 80);

    console.Out("to out\n");
    console.Err("to err\n");
    // Output and error share one pipe here, so the drained text also checks that they arrive in
    // the order written.
    EXPECT_EQ(Drain(out.Read(), 500ms, "to err\n"), "to out\nto err\n");
}

TEST(FdConsole, ALineBeyondTheBoundIsRefused) {
    TPipe in;
    TFdConsole console(in.Read(), STDOUT_FILENO, STDERR_FILENO);
    // The write runs on its own thread because a line longer than the pipe's buffer blocks until
    // the console reads it.
    auto writer = std::async(std::launch::async, [&] {
        in.Write(std::string(TConsole::MaxLine + 1, 'x') + "\n");
        in.CloseWrite();
    });
    EXPECT_THROW(console.ReadLine(), EInputError);
    // get waits for the writer and rethrows any failed assertion inside it before the pipe is
    // destroyed.
    writer.get();
}

class FdConsoleOnTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        winsize size{};
        // 132 columns, unlike the fallback of 80, shows that ErrorColumns reads the terminal's
        // real size.
        size.ws_col = 132;
        size.ws_row = 40;
        // The master is the side a user types on and sees; the slave is the terminal the console
        // is given.
        ASSERT_EQ(::openpty(&Master, &Slave, nullptr, nullptr, &size), 0);
    }
    void TearDown() override {
        ::close(Master);
        ::close(Slave);
    }
    bool EchoOn() const {
        // The result of tcgetattr is not checked; t starts zeroed, so a failed call reads as echo
        // off.
        termios t{};
        ::tcgetattr(Slave, &t);
        return (t.c_lflag & ECHO) != 0;
    }

    int Master = -1;
    int Slave = -1;
};

TEST_F(FdConsoleOnTerminal, ThePasswordIsNotEchoedAndTheEchoComesBack) {
    TFdConsole console(Slave, Slave, Slave);
    EXPECT_TRUE(console.InputIsTerminal());
    EXPECT_TRUE(console.ErrorIsTerminal());
    EXPECT_EQ(console.ErrorColumns(), 132);
    ASSERT_TRUE(EchoOn());

    // ReadSecret blocks until a line is typed, so it runs on another thread while this one plays
    // the user.
    auto secret = std::async(std::launch::async, [&] { return console.ReadSecret("Password for ann: "); });
    ASSERT_NE(Drain(Master, 5s, "Password for ann: ").find("Password for ann: "), std::string::npos);
    // The echo is off before the prompt shows (see TheEchoIsOffBeforeThePromptAppears).
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // The echo is turned off on the other thread, so the test waits up to 5 s for the flag to
    // change.
    while (EchoOn() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_FALSE(EchoOn());
    const std::string typed = "s3cret pass\n";
    ASSERT_EQ(::write(Master, typed.data(), typed.size()), ssize_t(typed.size()));
    ASSERT_EQ(secret.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(secret.get(), "s3cret pass");

    // What the terminal shows after the line was typed: no password, but a line end.
    const std::string echoed = Drain(Master, 300ms);
    EXPECT_EQ(echoed.find("s3cret"), std::string::npos) << echoed;
    EXPECT_NE(echoed.find('\n'), std::string::npos) << "the line end is still shown";
    EXPECT_TRUE(EchoOn());
}

// Nothing typed at the sight of the prompt may be shown: while the prompt cannot be written yet (standard error is a
// full pipe), the echo is off already.
TEST_F(FdConsoleOnTerminal, TheEchoIsOffBeforeThePromptAppears) {
    TPipe err;
    ::fcntl(err.WriteEnd(), F_SETPIPE_SZ, 4096);
    const int flags = ::fcntl(err.WriteEnd(), F_GETFL);
    ASSERT_EQ(::fcntl(err.WriteEnd(), F_SETFL, flags | O_NONBLOCK), 0);
    const std::string filler(4096, 'x');
    for (int i = 0; i < 1024 && ::write(err.WriteEnd(), filler.data(), filler.size()) > 0; ++i) {
    }
    // A 4096-byte write cannot go in part (it is no bigger than PIPE_BUF), so single bytes fill
    // whatever room the big writes left.
    for (int i = 0; i < 65536 && ::write(err.WriteEnd(), "x", 1) > 0; ++i) {
    }
    // Blocking again, so the console's prompt write waits on the full pipe instead of failing.
    ASSERT_EQ(::fcntl(err.WriteEnd(), F_SETFL, flags), 0);
    TFdConsole console(Slave, Slave, err.WriteEnd());

    auto secret = std::async(std::launch::async, [&] { return console.ReadSecret("Password for ann: "); });
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (EchoOn() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_FALSE(EchoOn()) << "the echo is on while the prompt waits to be shown";

    // Draining the pipe makes room, so the blocked prompt write finishes; the filler comes out
    // first, before the prompt.
    EXPECT_NE(Drain(err.Read(), 5s, "Password for ann: ").find("Password for ann: "), std::string::npos);
    ASSERT_EQ(::write(Master, "typed\n", 6), 6);
    ASSERT_EQ(secret.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(secret.get(), "typed");
    EXPECT_TRUE(EchoOn());
}

TEST_F(FdConsoleOnTerminal, RestoreTerminalFromAnotherThreadPutsTheEchoBack) {
    TFdConsole console(Slave, Slave, Slave);
    auto secret = std::async(std::launch::async, [&] { return console.ReadSecret("Password: "); });
    Drain(Master, 5s, "Password: ");
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (EchoOn() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_FALSE(EchoOn());
    // Called from this thread while ReadSecret still blocks on the other.
    console.RestoreTerminal();
    EXPECT_TRUE(EchoOn()) << "as a program that ends at once during the prompt needs";
    // The pending ReadSecret still takes the next line after the echo was put back.
    ASSERT_EQ(::write(Master, "x\n", 2), 2);
    EXPECT_EQ(secret.get(), "x");
}

TEST(FdConsole, NoPasswordIsReadWhereTheEchoCannotBeTurnedOff) {
    TPipe in;
    TPipe err;
    // Input is a pipe, so there is no echo to turn off, and ReadSecret must throw before it reads
    // anything.
    TFdConsole console(in.Read(), STDOUT_FILENO, err.WriteEnd());
    in.Write("would be shown\n");
    EXPECT_THROW(console.ReadSecret("Password: "), EInputError);
    EXPECT_EQ(console.ReadLine(), "would be shown") << "nothing was taken";
}

}  // namespace
