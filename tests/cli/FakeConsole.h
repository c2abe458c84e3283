#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/Console.h"

// A console for driving the program in-process: the lines standard input will
// give, whether input and error are terminals, and everything written.
class TFakeConsole : public TConsole {
public:
    bool InputIsTerminal() const override { return InputTerminal; }
    bool ErrorIsTerminal() const override { return ErrorTerminal; }
    bool OutputIsTerminal() const override { return OutputTerminal; }
    int ErrorColumns() const override { return Columns; }

    std::optional<std::string> ReadLine() override {
        ++LinesRead;
        if (OnRead) {
            OnRead(LinesRead);
        }
        if (Input.empty()) {
            return std::nullopt;
        }
        std::string line = Input.front();
        Input.pop_front();
        return line;
    }
    std::optional<std::string> ReadSecret(const std::string& prompt) override {
        Prompts.push_back(prompt);
        Err(prompt);
        return ReadLine();
    }
    void RestoreTerminal() noexcept override { ++Restores; }

    void Out(std::string_view text) override {
        std::lock_guard<std::mutex> lock(Lock);
        OutText += text;
    }
    void Err(std::string_view text) override {
        std::lock_guard<std::mutex> lock(Lock);
        ErrText += text;
    }

    std::string Stdout() const {
        std::lock_guard<std::mutex> lock(Lock);
        return OutText;
    }
    std::string Stderr() const {
        std::lock_guard<std::mutex> lock(Lock);
        return ErrText;
    }

    std::deque<std::string> Input;
    bool InputTerminal = false;
    bool ErrorTerminal = false;
    bool OutputTerminal = false;
    int Columns = 80;
    int LinesRead = 0;
    // Called as each line is read, with its count (1 for the first): what a
    // test makes happen while the program waits for input.
    std::function<void(int line)> OnRead;
    int Restores = 0;
    std::vector<std::string> Prompts;

private:
    mutable std::mutex Lock;
    std::string OutText;
    std::string ErrText;
};
