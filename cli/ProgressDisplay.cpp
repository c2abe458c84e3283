#include "cli/ProgressDisplay.h"

#include "cli/Console.h"
#include "cli/ProgressBar.h"

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

std::string Printable(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        if (c == '\r' || c == '\n') {
            result += ' ';
        } else if (c < 0x20 || c == 0x7f) {
            result += '?';
        } else {
            result += static_cast<char>(c);
        }
    }
    return result;
}

TProgressDisplay::TProgressDisplay(TConsole& console, bool live, std::string server)
    : Console(console), Live(live), Server(Printable(server)) {}

TProgressDisplay::~TProgressDisplay() {
    Clear();
}

std::string TProgressDisplay::StageText(TSessionStage stage, int64_t done, int64_t total) const {
    switch (stage) {
        case TSessionStage::Connecting:
            return "Connecting to " + Server + " ...";
        case TSessionStage::Counting:
            return "Counting the messages ...";
        case TSessionStage::Deleting: {
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - DeletingSince);
            return TProgressBar::Line(done, total, elapsed, Console.ErrorColumns());
        }
        case TSessionStage::Quitting:
            return "Ending the session (Quit) ...";
        case TSessionStage::Done:
            break;
    }
    return std::string();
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
    // Blanks over what a longer line before left; never past the last column but one.
    const size_t width = static_cast<size_t>(std::max(Console.ErrorColumns() - 1, 1));
    std::string line = text.substr(0, width);
    if (line.size() < Current.size()) {
        line += std::string(Current.size() - line.size(), ' ');
    }
    Console.Err("\r" + line);
    Current = text.substr(0, width);
}

void TProgressDisplay::Erase() {
    if (Current.empty()) {
        return;
    }
    Console.Err("\r" + std::string(Current.size(), ' ') + "\r");
    Current.clear();
}
