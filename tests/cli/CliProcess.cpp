/*
 * Runs the built purlox-cli as a child whose standard input, output and error are three pipes or
 * one pseudo-terminal. The constructor forks and execs, Pump is the only reader and appends to Out
 * or Err, and WaitForError and Wait call Pump in 20 ms steps up to a deadline. A descriptor of -1
 * means closed; a set Status means the child was reaped, so Signal and the destructor leave its
 * pid alone.
 */
#include "tests/cli/CliProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#ifndef PURLOX_CLI_PATH
#error "PURLOX_CLI_PATH must name the built purlox-cli"
#endif

namespace {

using Clock = std::chrono::steady_clock;

// Only async-signal-safe calls between fork and exec: the test process has threads.
[[noreturn]] void Exec(char* const* argv) {
    ::execv(argv[0], argv);
    ::_exit(127);
}

}  // namespace

// argv points into the strings of all and is built before the fork, so the child only calls execv
// or _exit.
TCliProcess::TCliProcess(const std::vector<std::string>& args, TMode mode) : Mode(mode) {
    std::vector<std::string> all{PURLOX_CLI_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    if (mode == TMode::Terminal) {
        winsize size{};
        size.ws_col = 100;
        size.ws_row = 30;
        int master = -1;
        Pid = ::forkpty(&master, nullptr, nullptr, &size);
        if (Pid == 0) {
            Exec(argv.data());
        }
        if (Pid < 0) {
            throw std::runtime_error("forkpty failed");
        }
        ::fcntl(master, F_SETFD, FD_CLOEXEC);
        // The master is close-on-exec so later children do not inherit it; it is both the input
        // and the only output, read into Err.
        Input = master;
        ErrFd = master;
        return;
    }
    int in[2];
    int out[2];
    int err[2];
    // All ends are close-on-exec; dup2 gives the child copies without that flag, so only its
    // standard descriptors survive execv.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    Pid = ::fork();
    if (Pid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        Exec(argv.data());
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // The child's ends are closed first: the read ends then see end of file once the child exits,
    // and closing Input later gives the child end of file on its input.
    if (Pid < 0) {
        throw std::runtime_error("fork failed");
    }
    Input = in[1];
    OutFd = out[0];
    ErrFd = err[0];
}

TCliProcess::~TCliProcess() {
    if (!Status && Pid > 0) {
        ::kill(Pid, SIGKILL);
        int status = 0;
        ::waitpid(Pid, &status, 0);
    }
    if (Mode == TMode::Terminal) {
        // One descriptor for all three.
        if (ErrFd >= 0) {
            ::close(ErrFd);
        }
        return;
    }
    for (int fd : {Input, OutFd, ErrFd}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void TCliProcess::Type(const std::string& text) {
    // The result is checked by what the program answers.
    (void)::write(Input, text.data(), text.size());
}

void TCliProcess::CloseInput() {
    // Only in Pipes mode; in Terminal mode Input is the master, which still carries the output.
    if (Mode == TMode::Pipes && Input >= 0) {
        ::close(Input);
        Input = -1;
    }
}

void TCliProcess::Signal(int signal) {
    // Only before the child is reaped, since its pid may be reused after that.
    if (!Status) {
        ::kill(Pid, signal);
    }
}

void TCliProcess::Pump(std::chrono::milliseconds bound) {
    pollfd fds[2];
    nfds_t count = 0;
    if (OutFd >= 0) {
        fds[count++] = {OutFd, POLLIN, 0};
    }
    if (ErrFd >= 0) {
        fds[count++] = {ErrFd, POLLIN, 0};
    }
    if (count == 0 || ::poll(fds, count, static_cast<int>(bound.count())) <= 0) {
        return;
    }
    for (nfds_t i = 0; i < count; ++i) {
        if (fds[i].revents == 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        std::string& target = fds[i].fd == OutFd ? Out : Err;
        if (n > 0) {
            target.append(buffer, static_cast<size_t>(n));
        } else {
            // The end of a pipe, or of the terminal once the program is gone.
            if (fds[i].fd == OutFd) {
                ::close(OutFd);
                OutFd = -1;
            } else {
                // The terminal's master is also Input, so that is marked closed too.
                if (Mode == TMode::Terminal) {
                    Input = -1;
                }
                ::close(ErrFd);
                ErrFd = -1;
            }
        }
    }
}

bool TCliProcess::WaitForError(const std::string& text, std::chrono::milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    while (Err.find(text) == std::string::npos) {
        if (Clock::now() >= deadline || (OutFd < 0 && ErrFd < 0)) {
            return false;
        }
        Pump(std::chrono::milliseconds(20));
    }
    return true;
}

std::optional<int> TCliProcess::Wait(std::chrono::milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    // Pumping while waiting keeps the pipes drained, so a child blocked on a full pipe can still
    // end; after it ends, up to 50 more steps of at most 20 ms each collect the output left
    // behind.
    while (!Status && Clock::now() < deadline) {
        Pump(std::chrono::milliseconds(20));
        int status = 0;
        if (::waitpid(Pid, &status, WNOHANG) == Pid) {
            Status = status;
        }
    }
    // What the program wrote just before it ended.
    for (int i = 0; Status && i < 50 && (OutFd >= 0 || ErrFd >= 0); ++i) {
        Pump(std::chrono::milliseconds(20));
    }
    return Status;
}
