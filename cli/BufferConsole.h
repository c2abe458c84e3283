#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "cli/Console.h"

// A console with nothing behind it: no terminal, no input, and what is
// written kept as lines. Each account of `run` talks to one, so that its
// lines can be told in one piece, under its name, once it is done.
class TBufferConsole : public TConsole {
public:
    bool InputIsTerminal() const override { return false; }
    bool ErrorIsTerminal() const override { return false; }
    int ErrorColumns() const override { return 80; }

    std::optional<std::string> ReadLine() override { return std::nullopt; }
    std::optional<std::string> ReadSecret(const std::string&) override { return std::nullopt; }
    void RestoreTerminal() noexcept override {}

    void Out(std::string_view text) override;
    void Err(std::string_view text) override;

    // The lines written so far, without their line ends.
    std::vector<std::string> OutLines() const;
    std::vector<std::string> ErrLines() const;

private:
    static std::vector<std::string> LinesOf(const std::string& text);

    mutable std::mutex Lock;
    std::string OutText;
    std::string ErrText;
};
