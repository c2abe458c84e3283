#pragma once

#include <optional>
#include <string>
#include <vector>

// Whether the windowing platform Qt is about to pick can come up, answered
// before QApplication exists: without one, Qt aborts the process with its own
// message ("no Qt platform plugin could be initialized", status 134), and the
// program should rather say plainly what is missing. It mirrors Qt's choice:
// the platforms named by -platform or QT_QPA_PLATFORM ("a;b" tried in turn),
// else Wayland and then X11. A platform that draws without a display
// (offscreen, minimal, vnc, linuxfb, eglfs...) always counts as one. Nothing
// here throws.
class TDisplayCheck {
public:
    // Why no display can be used, in everyday words; nothing when one can.
    // platformOption is the value of -platform on the command line, if any.
    static std::optional<std::string> Problem(const std::optional<std::string>& platformOption);

private:
    static std::vector<std::string> RequestedPlatforms(const std::optional<std::string>& platformOption);
    static bool HasPlugin(const std::string& platform);
    static std::optional<std::string> X11Problem();
    static bool LocalX11DisplayAnswers(const std::string& number);
};
