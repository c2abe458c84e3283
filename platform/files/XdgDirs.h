#pragma once

#include <sys/types.h>

#include <string>

// Where the desktop keeps per-user configuration and data and the system-wide
// configuration, after the XDG base directory rules: a variable that is unset,
// empty or not an absolute path is ignored and the standard default is used.
// Nothing here throws; an empty result means there is no usable folder.
class TXdgDirs {
public:
    // $XDG_CONFIG_HOME, else ~/.config.
    static std::string ConfigHome();
    // $XDG_DATA_HOME, else ~/.local/share.
    static std::string DataHome();
    // $XDG_STATE_HOME, else ~/.local/state.
    static std::string StateHome();
    // $XDG_RUNTIME_DIR; empty when unset (there is no default).
    static std::string RuntimeDir();
    // The first absolute folder of $XDG_CONFIG_DIRS, else /etc/xdg.
    static std::string FirstConfigDir();

    // Creates every missing folder of an absolute path, each with the given
    // mode. True when the path is a folder at the end.
    static bool MakePath(const std::string& path, mode_t mode);

    // MakePath with mode 0700, and an existing folder of the user's that
    // others may enter or read is narrowed to 0700: the program's folders
    // hold its settings and its key. True when the path is a folder at the end.
    static bool MakePrivateFolder(const std::string& path);
    // The narrowing alone, for a folder that may not exist yet.
    static void TightenFolder(const std::string& path);

private:
    static std::string Home();
    static std::string AbsoluteVariable(const char* name);
    // The variable's folder, else the given folder under the home folder.
    static std::string VariableOrUnderHome(const char* name, const char* underHome);
};
