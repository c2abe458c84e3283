#pragma once

#include <optional>
#include <ostream>

// What the program does with its command line before any window exists:
// --help and --version are answered on standard output without a display,
// and a start without a usable display is refused with a plain message on
// standard error (TDisplayCheck) instead of the toolkit's abort. Every other
// argument is left to Qt.
class TCommandLine {
public:
    // The exit status when the program is to end here; nothing when it is to
    // go on and open its window.
    static std::optional<int> Handle(int argc, char* argv[], std::ostream& out, std::ostream& err);

    static constexpr int NoDisplayStatus = 1;

private:
    static void WriteHelp(std::ostream& out);
};
