#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "net/MailboxSession.h"
#include "platform/core/SysUtils.h"  // Printable

class TConsole;

// What standard error shows during a run: on a terminal, one line redrawn in
// place (the stage, then the progress bar), and the other lines (the
// session's, a notice) printed above it; elsewhere only those other lines, so
// that a log file gets no control characters at all. Safe to call from the
// session's thread and the signal thread at once.
class TProgressDisplay {
public:
    // `live`: redraw a line in place (standard error is a terminal and the
    // user did not ask for quiet).
    TProgressDisplay(TConsole& console, bool live, std::string server);
    ~TProgressDisplay();
    TProgressDisplay(const TProgressDisplay&) = delete;
    TProgressDisplay& operator=(const TProgressDisplay&) = delete;

    void Show(TSessionStage stage, int64_t done, int64_t total);
    // While messages are deleted, also the octets `received` tells so far and
    // their rate ("  12.3 MB  4.5 MB/s"), for a run that keeps copies.
    void CountOctets(std::function<int64_t()> received);
    // One line, above the live one.
    void PrintLine(std::string_view line);
    // Takes the live line away (at the end of the run, or before the program
    // ends at once).
    void Clear();

private:
    std::string StageText(TSessionStage stage, int64_t done, int64_t total) const;
    std::string OctetsText(std::chrono::milliseconds elapsed) const;
    void Draw(const std::string& text);
    void Erase();

    TConsole& Console;
    const bool Live;
    const std::string Server;
    std::mutex Lock;
    std::string Current;
    std::chrono::steady_clock::time_point DeletingSince;
    bool Deleting = false;
    std::function<int64_t()> Received;
};
