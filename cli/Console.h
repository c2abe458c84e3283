#pragma once

#include <optional>
#include <string>
#include <string_view>

// The program's standard input, output and error, and what it needs to know of
// the terminal behind them. The program talks to the user only through this,
// so that tests can drive it in-process. Out and Err may be called from any
// thread; the rest from the program's main thread.
class TConsole {
public:
    virtual ~TConsole() = default;

    virtual bool InputIsTerminal() const = 0;
    virtual bool ErrorIsTerminal() const = 0;
    // Whether standard output is a terminal (a person reads it, not a
    // script); a console that cannot tell says no.
    virtual bool OutputIsTerminal() const { return false; }
    // Columns of the terminal on standard error (80 when it does not say).
    virtual int ErrorColumns() const = 0;

    // One line of standard input without its line end (LF or CR LF); what was
    // there before the end of input counts as a line. nullopt at the end of
    // input. Raises EInputError for a read error or a line longer than MaxLine.
    virtual std::optional<std::string> ReadLine() = 0;
    // Turns the echo of the terminal on standard input off, then shows
    // `prompt` on standard error and reads one line; the echo comes back
    // afterwards, also when the read fails.
    virtual std::optional<std::string> ReadSecret(const std::string& prompt) = 0;
    // Puts the terminal back as it was before ReadSecret, from any thread (for
    // a program that must end at once during the prompt). Never throws.
    virtual void RestoreTerminal() noexcept = 0;

    virtual void Out(std::string_view text) = 0;
    virtual void Err(std::string_view text) = 0;

    static constexpr size_t MaxLine = 64 * 1024;
};
