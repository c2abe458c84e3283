#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// purlox-cli run as a program of its own, for what only a whole process shows:
// signals, a real terminal, the bytes on its descriptors. Its standard input,
// output and error are pipes, or all three one pseudo-terminal. Every wait is
// bounded; the destructor kills a program still running.
class TCliProcess {
public:
    enum class TMode { Pipes, Terminal };

    TCliProcess(const std::vector<std::string>& args, TMode mode);
    ~TCliProcess();
    TCliProcess(const TCliProcess&) = delete;
    TCliProcess& operator=(const TCliProcess&) = delete;

    // To standard input (the terminal, in Terminal mode).
    void Type(const std::string& text);
    void CloseInput();
    void Signal(int signal);

    // Reads the output until `text` has appeared on standard error (on the
    // terminal in Terminal mode). False when the bound passed first.
    bool WaitForError(const std::string& text, std::chrono::milliseconds bound);
    // Reads the output until the program has ended; its wait status, or
    // nullopt when it is still running after `bound`.
    std::optional<int> Wait(std::chrono::milliseconds bound);

    // What came so far; in Terminal mode both are everything the terminal showed.
    const std::string& Stdout() const { return Mode == TMode::Pipes ? Out : Err; }
    const std::string& Stderr() const { return Err; }

private:
    void Pump(std::chrono::milliseconds bound);

    TMode Mode;
    pid_t Pid = -1;
    int Input = -1;
    int OutFd = -1;
    int ErrFd = -1;  // the terminal's master side in Terminal mode
    std::string Out;
    std::string Err;
    std::optional<int> Status;
};
