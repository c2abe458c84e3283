#pragma once

#include <termios.h>

#include <mutex>
#include <optional>

#include "cli/Console.h"

// The console on three file descriptors (0, 1 and 2 for the program; a
// pseudo-terminal or pipes in tests). The descriptors stay the caller's.
class TFdConsole : public TConsole {
public:
    TFdConsole(int in, int out, int err);

    bool InputIsTerminal() const override;
    bool ErrorIsTerminal() const override;
    bool OutputIsTerminal() const override;
    int ErrorColumns() const override;

    std::optional<std::string> ReadLine() override;
    std::optional<std::string> ReadSecret(const std::string& prompt) override;
    void RestoreTerminal() noexcept override;

    void Out(std::string_view text) override;
    void Err(std::string_view text) override;

private:
    void WriteAll(int fd, std::string_view text);
    bool EchoOff();

    int In;
    int OutFd;
    int ErrFd;
    std::mutex WriteLock;
    std::mutex TerminalLock;
    // The terminal's settings while its echo is off.
    std::optional<termios> Saved;
};
