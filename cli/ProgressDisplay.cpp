#include "cli/ProgressDisplay.h"

#include <algorithm>

#include "cli/Console.h"
#include "cli/ProgressBar.h"
#include "platform/core/Amounts.h"
#include "platform/core/SysUtils.h"
#include "platform/core/Translation.h"

namespace {

using Clock = std::chrono::steady_clock;

// ECMA-48 "erase in line" from the cursor on; written only to a terminal.
constexpr const char* ClearToEnd = "\x1b[K";
// Columns left free after the live line for the terminal's own echo of
// Ctrl+C ("^C"), which would otherwise wrap and leave the line standing.
constexpr int EchoRoom = 2;

}  // namespace

TProgressDisplay::TProgressDisplay(TConsole& console, bool live, std::string server)
    : Console(console), Live(live), Server(Printable(server)) {}

TProgressDisplay::~TProgressDisplay() {
    Clear();
}

std::string TProgressDisplay::StageText(TSessionStage stage, int64_t done, int64_t total) const {
    switch (stage) {
        case TSessionStage::Connecting:
            return TrFormat("Connecting to {0} ...", Server);
        case TSessionStage::Counting:
            return Tr("Counting the messages ...");
        case TSessionStage::Deleting: {
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - DeletingSince);
            const std::string octets = OctetsText(elapsed);
            return TProgressBar::Line(done, total, elapsed,
                                      Console.ErrorColumns() - EchoRoom - static_cast<int>(octets.size())) +
                   octets;
        }
        case TSessionStage::Quitting:
            // TRANSLATORS: Quit is the command's name, the same in every language.
            return Tr("Ending the session (Quit) ...");
        case TSessionStage::Done:
            break;
    }
    return std::string();
}

void TProgressDisplay::CountOctets(std::function<int64_t()> received) {
    std::lock_guard<std::mutex> lock(Lock);
    Received = std::move(received);
}

std::string TProgressDisplay::OctetsText(std::chrono::milliseconds elapsed) const {
    if (!Received) {
        return std::string();
    }
    const int64_t octets = Received();
    std::string text = "  " + ApproximateSize(octets);
    if (elapsed >= TProgressBar::MinElapsed) {
        text += "  " + ApproximateSize(octets * 1000 / elapsed.count()) + "/s";
    }
    return text;
}

void TProgressDisplay::Show(TSessionStage stage, int64_t done, int64_t total) {
    if (!Live) {
        return;
    }
    std::lock_guard<std::mutex> lock(Lock);
    if (stage == TSessionStage::Deleting && !Deleting) {
        Deleting = true;
        DeletingSince = Clock::now();
    }
    if (stage == TSessionStage::Done) {
        Erase();
        return;
    }
    Draw(StageText(stage, done, total));
}

void TProgressDisplay::PrintLine(std::string_view line) {
    std::lock_guard<std::mutex> lock(Lock);
    const std::string current = Current;
    Erase();
    Console.Err(std::string(line) + "\n");
    if (!current.empty()) {
        Draw(current);
    }
}

void TProgressDisplay::Clear() {
    std::lock_guard<std::mutex> lock(Lock);
    Erase();
}

void TProgressDisplay::Draw(const std::string& text) {
    // Never into the last columns; the rest of the line is cleared, so that
    // neither a longer line before nor the terminal's "^C" stays.
    const size_t width = static_cast<size_t>(std::max(Console.ErrorColumns() - 1 - EchoRoom, 1));
    Current = text.substr(0, width);
    Console.Err("\r" + Current + ClearToEnd);
}

void TProgressDisplay::Erase() {
    if (Current.empty()) {
        return;
    }
    Console.Err(std::string("\r") + ClearToEnd);
    Current.clear();
}
