#include "cli/FdConsole.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/InputError.h"
#include "platform/core/Translation.h"

namespace {

constexpr int DefaultColumns = 80;

// Puts the echo back when a secret read ends, however it ends.
class TEchoRestorer {
public:
    explicit TEchoRestorer(TConsole& console) : Console(console) {}
    ~TEchoRestorer() { Console.RestoreTerminal(); }
    TEchoRestorer(const TEchoRestorer&) = delete;
    TEchoRestorer& operator=(const TEchoRestorer&) = delete;

private:
    TConsole& Console;
};

}  // namespace

TFdConsole::TFdConsole(int in, int out, int err) : In(in), OutFd(out), ErrFd(err) {}

bool TFdConsole::InputIsTerminal() const {
    return ::isatty(In) == 1;
}

bool TFdConsole::ErrorIsTerminal() const {
    return ::isatty(ErrFd) == 1;
}

bool TFdConsole::OutputIsTerminal() const {
    return ::isatty(OutFd) == 1;
}

int TFdConsole::ErrorColumns() const {
    winsize size{};
    if (::ioctl(ErrFd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return DefaultColumns;
}

std::optional<std::string> TFdConsole::ReadLine() {
    // One byte at a time, so that nothing after the line is taken from a
    // descriptor that others may go on reading.
    std::string line;
    bool any = false;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(In, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw EInputError(TrFormat("Cannot read standard input: {0}.", std::strerror(errno)));
        }
        if (n == 0) {
            break;
        }
        any = true;
        if (c == '\n') {
            break;
        }
        if (line.size() >= MaxLine) {
            throw EInputError(Tr("The line on standard input is too long."));
        }
        line += c;
    }
    if (!any) {
        return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

bool TFdConsole::EchoOff() {
    termios current{};
    if (::tcgetattr(In, &current) != 0) {
        return false;
    }
    termios quiet = current;
    // The line end is still echoed, so that what follows starts on a new line.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK);
    quiet.c_lflag |= ECHONL;
    std::lock_guard<std::mutex> lock(TerminalLock);
    Saved = current;
    return ::tcsetattr(In, TCSANOW, &quiet) == 0;
}

std::optional<std::string> TFdConsole::ReadSecret(const std::string& prompt) {
    TEchoRestorer restorer(*this);
    // The echo is off before the prompt shows, so that nothing typed at the
    // sight of it can be shown; a password that would be shown is never
    // asked for.
    if (!EchoOff()) {
        throw EInputError(TrFormat("Cannot turn off the echo of the terminal: {0}.", std::strerror(errno)));
    }
    Err(prompt);
    return ReadLine();
}

void TFdConsole::RestoreTerminal() noexcept {
    std::lock_guard<std::mutex> lock(TerminalLock);
    if (Saved) {
        ::tcsetattr(In, TCSANOW, &*Saved);
        Saved.reset();
    }
}

void TFdConsole::WriteAll(int fd, std::string_view text) {
    std::lock_guard<std::mutex> lock(WriteLock);
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A closed output (a pipe whose reader went away) loses the text; the run goes on.
            return;
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
}

void TFdConsole::Out(std::string_view text) {
    WriteAll(OutFd, text);
}

void TFdConsole::Err(std::string_view text) {
    WriteAll(ErrFd, text);
}
