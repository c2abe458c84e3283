#pragma once

#include <string>

// The user's own start-up entry: "<name>.desktop" in the user's autostart
// folder ($XDG_CONFIG_HOME/autostart, by default ~/.config/autostart), which
// the desktop reads at log-on for this user only. The file is a desktop entry
// whose Exec= names the program (TAutostartDesktopEntry).
//
// Write and Remove throw EAutoStartError, whose text says what failed and why
// in words a user understands; the file is then as it was before.
class TUserAutostartEntry {
public:
    // The entry in the given folder; an empty folder means there is none to be
    // had (no home folder), and every write or removal fails.
    TUserAutostartEntry(std::string folder, std::string name);
    // The entry of that name in the current user's autostart folder.
    static TUserAutostartEntry ForCurrentUser(const std::string& name);

    // The entry file's full path (empty without a folder).
    std::string Path() const;
    // Whether the file is there, whatever it holds: the desktop starts what it names.
    bool IsOnDisk() const;

    // Creates the folder when missing (mode 0700) and replaces the file in one
    // step (mode 0644) with an entry starting the given program.
    void Write(const std::string& programPath) const;
    // Removes the file; a missing file is no error.
    void Remove() const;

private:
    [[noreturn]] void Fail(const std::string& what, int error) const;

    std::string Folder;
    std::string Name;
};
