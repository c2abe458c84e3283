#include "platform/process/SecretCommand.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>

#include "platform/core/Translation.h"

extern char** environ;

namespace {

std::string SecondsText(int ms) {
    const int seconds = (ms + 999) / 1000;
    return TrPluralFormat("{0} second", "{0} seconds", static_cast<uint64_t>(seconds), seconds);
}

using Clock = std::chrono::steady_clock;

// Enough for any token; a command that prints more before its first line end
// is not printing a secret.
constexpr size_t MaxOutput = 64 * 1024;

// Closes the descriptors it holds; the child is killed and reaped if it is
// still running, so that no path leaves a process behind.
struct TChild {
    pid_t Pid = -1;
    int Out = -1;
    // Readable once the child has exited; -1 where the system gives none.
    int Exit = -1;
    bool Reaped = false;
    int Status = 0;
    // The errno of a wait that failed; 0 when none did.
    int WaitError = 0;

    ~TChild() {
        if (Out >= 0) {
            ::close(Out);
        }
        if (Exit >= 0) {
            ::close(Exit);
        }
        if (Pid > 0 && !Reaped) {
            ::kill(Pid, SIGKILL);
            while (::waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
            }
        }
    }
};

// A descriptor that becomes readable when the process ends (Linux 5.3 and
// later); -1 otherwise.
int OpenExitDescriptor(pid_t pid) {
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    return fd < 0 ? -1 : static_cast<int>(fd);
}

// True once the child has ended and been reaped, or the wait for it failed
// (WaitError set, the status then telling nothing).
bool ReapIfExited(TChild& child) {
    if (child.Reaped) {
        return true;
    }
    pid_t done = -1;
    do {
        done = ::waitpid(child.Pid, &child.Status, WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done < 0) {
        child.WaitError = errno;
    }
    child.Reaped = done == child.Pid || done < 0;
    return child.Reaped;
}

// Takes what the pipe holds now, without waiting for more; a writer that
// never stops is cut off after the bound of the output.
void ReadWhatIsThere(int fd, const std::function<void(const char*, ssize_t)>& keep) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        return;
    }
    for (size_t taken = 0; taken <= MaxOutput;) {
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        keep(buffer, n);
        taken += static_cast<size_t>(n);
    }
}

}  // namespace

TSecretCommand::TSecretCommand(std::string command, std::string what, int timeoutMs)
    : Command(std::move(command)), What(std::move(what)), Timeout(timeoutMs) {}

std::vector<std::string> TSecretCommand::Split(std::string_view command) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    for (size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord) {
                words.push_back(word);
                word.clear();
                inWord = false;
            }
            continue;
        }
        inWord = true;
        if (c == '\'') {
            const size_t close = command.find('\'', i + 1);
            if (close == std::string_view::npos) {
                throw ESecretCommandError("The command '" + std::string(command) + "' has an unfinished quote.");
            }
            word.append(command.substr(i + 1, close - i - 1));
            i = close;
        } else if (c == '"') {
            size_t j = i + 1;
            for (; j < command.size() && command[j] != '"'; ++j) {
                if (command[j] == '\\' && j + 1 < command.size() && (command[j + 1] == '"' || command[j + 1] == '\\')) {
                    ++j;
                }
                word += command[j];
            }
            if (j >= command.size()) {
                throw ESecretCommandError(TrFormat("The command '{0}' has an unfinished quote.", command));
            }
            i = j;
        } else if (c == '\\' && i + 1 < command.size()) {
            word += command[++i];
        } else {
            word += c;
        }
    }
    if (inWord) {
        words.push_back(word);
    }
    if (words.empty()) {
        throw ESecretCommandError(Tr("The command is empty."));
    }
    return words;
}

// "password" or "token" in the user's language.
std::string TSecretCommand::WhatWords() const {
    // TRANSLATORS: what a command prints: "The password command 'pass show mail' failed".
    return What == "password" ? Tr("password") : What == "token" ? Tr("token") : What;
}

void TSecretCommand::Fail(const std::string& why) const {
    // TRANSLATORS: {0} is "password" or "token", {1} the command as typed, {2} what became of it ("failed (exit
    // status 1).").
    throw ESecretCommandError(TrFormat("The {0} command '{1}' {2}", WhatWords(), Command, why));
}

std::string TSecretCommand::Run() const {
    if (Command.find_first_not_of(" \t\n") == std::string::npos) {
        throw ESecretCommandError(TrFormat("The {0} command is empty.", WhatWords()));
    }
    const std::vector<std::string> words = Split(Command);
    std::vector<char*> argv;
    for (const std::string& word : words) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        Fail(TrFormat("could not be started: {0}.", std::strerror(errno)));
    }
    TChild child;
    child.Out = pipeFds[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    const int spawned = ::posix_spawnp(&child.Pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        child.Pid = -1;
        Fail(TrFormat("could not be started: {0}.", std::strerror(spawned)));
    }

    // Everything is read up to the end of the output, so that a command that
    // prints more than one line does not block on a full pipe; only the first
    // line is kept. The command's exit ends the reading too: a process it left
    // behind (an agent it started) may hold the output open long after.
    const auto deadline = Clock::now() + std::chrono::milliseconds(Timeout);
    child.Exit = OpenExitDescriptor(child.Pid);
    std::string output;
    bool overflow = false;
    const auto keep = [&](const char* bytes, ssize_t n) {
        if (output.size() < MaxOutput) {
            output.append(bytes, static_cast<size_t>(n));
        } else {
            overflow = true;
        }
    };
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            Fail(TrFormat("did not finish within {0}, so it was stopped.", SecondsText(Timeout)));
        }
        pollfd p[2] = {{child.Out, POLLIN, 0}, {child.Exit, POLLIN, 0}};
        // Without a descriptor for the exit, it is looked for now and then.
        const int wait = child.Exit >= 0 ? static_cast<int>(left) : static_cast<int>(std::min<long>(left, 50));
        const int ready = ::poll(p, child.Exit >= 0 ? 2 : 1, wait);
        if (ready < 0 && errno != EINTR) {
            Fail(TrFormat("could not be read: {0}.", std::strerror(errno)));
        }
        if (ready > 0 && p[0].revents != 0) {
            char buffer[4096];
            const ssize_t n = ::read(child.Out, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            keep(buffer, n);
        }
        if (ReapIfExited(child)) {
            // What it wrote before its exit is in the pipe already.
            ReadWhatIsThere(child.Out, keep);
            break;
        }
    }
    // The output has ended; the exit follows at once for any ordinary
    // command, and the deadline still holds for one that lingers.
    while (!ReapIfExited(child)) {
        if (Clock::now() >= deadline) {
            Fail(TrFormat("did not finish within {0}, so it was stopped.", SecondsText(Timeout)));
        }
        ::usleep(2000);
    }
    if (child.WaitError != 0) {
        Fail(TrFormat("could not be waited for: {0}.", std::strerror(child.WaitError)));
    }
    if (WIFSIGNALED(child.Status)) {
        Fail(TrFormat("was ended by signal {0}.", WTERMSIG(child.Status)));
    }
    if (WEXITSTATUS(child.Status) == 127 && output.empty()) {
        Fail(Tr("could not be started (exit status 127)."));
    }
    if (WEXITSTATUS(child.Status) != 0) {
        Fail(TrFormat("failed (exit status {0}).", WEXITSTATUS(child.Status)));
    }
    const size_t end = output.find('\n');
    std::string line = output.substr(0, end);
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    if (line.empty()) {
        Fail(overflow ? Tr("printed more than 64 KiB without a line end.") : TrFormat("printed no {0}.", WhatWords()));
    }
    if (end == std::string::npos && overflow) {
        Fail(Tr("printed more than 64 KiB without a line end."));
    }
    return line;
}
