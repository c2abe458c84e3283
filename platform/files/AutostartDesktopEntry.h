#pragma once

#include <optional>
#include <string>

// The desktop entry file that asks the desktop to start a program at log-on
// (the start-up entries of the XDG autostart folder). The program's path goes
// into Exec= quoted after the Desktop Entry rules, so that any path (spaces,
// quotes, '$', '`', backslashes, '%', line breaks) is started exactly as given
// and is never split or expanded by the desktop. Nothing here throws except
// on memory exhaustion.
class TAutostartDesktopEntry {
public:
    // The whole file for a program path.
    static std::string Format(const std::string& programPath);
    // The program path of a file written by Format (or a hand-written one
    // whose Exec= holds one plain or quoted path); nothing when there is none.
    static std::optional<std::string> ProgramPath(const std::string& content);

    // One Exec= argument, quoted and escaped as the value must appear in the file.
    static std::string QuoteExecArgument(const std::string& argument);
    // The inverse of QuoteExecArgument for a value holding one argument.
    static std::optional<std::string> UnquoteExecArgument(const std::string& value);
};
