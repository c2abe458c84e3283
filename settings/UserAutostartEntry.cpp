/*
 * Manages one desktop-entry file in the user's autostart folder. ForCurrentUser derives the folder
 * from the XDG config home and leaves it empty when that is unknown; Path, IsOnDisk, Write and
 * Remove each treat an empty folder as no entry. Write makes the folder and then replaces the file
 * whole, and both its failures and those of Remove are reported through Fail, which throws
 * EAutoStartError.
 */
#include "settings/UserAutostartEntry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/core/Translation.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/AutostartDesktopEntry.h"
#include "platform/files/XdgDirs.h"
#include "settings/AutoStartError.h"

TUserAutostartEntry::TUserAutostartEntry(std::string folder, std::string name)
    : Folder(std::move(folder)), Name(std::move(name)) {}

TUserAutostartEntry TUserAutostartEntry::ForCurrentUser(const std::string& name) {
    const std::string home = TXdgDirs::ConfigHome();
    return TUserAutostartEntry(home.empty() ? std::string() : home + "/autostart", name);
}

std::string TUserAutostartEntry::Path() const {
    // For example folder "/h/.config/autostart" and name "app" give
    // "/h/.config/autostart/app.desktop".
    return Folder.empty() ? std::string() : Folder + "/" + Name + ".desktop";
}

bool TUserAutostartEntry::IsOnDisk() const {
    struct stat info {};
    // Only a regular file counts, so a folder of that name reads as absent; the empty-folder check
    // comes first so Path and stat never run without a folder.
    return !Folder.empty() && stat(Path().c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void TUserAutostartEntry::Fail(const std::string& what, int error) const {
    std::string text = what;
    // Zero means the system gave no reason, so only the words and a final full stop are thrown;
    // EACCES, for example, adds its standard text in brackets.
    if (error != 0) {
        text += " (" + std::generic_category().message(error) + ")";
    }
    throw EAutoStartError(text + ".");
}

void TUserAutostartEntry::Write(const std::string& programPath) const {
    if (Folder.empty()) {
        Fail(Tr("Purlox could not set itself to start when you log on: there is no home folder to keep the start-up "
                "entry in"),
             0);
    }
    if (!TXdgDirs::MakePath(Folder, 0700)) {
        // MakePath keeps no reason; trying the last step again gives the
        // system's (ENOTDIR where a file stands in the way, EACCES without rights).
        const int error = mkdir(Folder.c_str(), 0700) == 0 ? 0 : errno;
        Fail(TrFormat("Purlox could not set itself to start when you log on: the folder {0} could not be created", Folder),
             error);
    }
    try {
        TAtomicFile::Replace(Path(), TAutostartDesktopEntry::Format(programPath), 0644);
    } catch (const std::system_error& error) {
        Fail(TrFormat("Purlox could not set itself to start when you log on: the file {0} could not be written", Path()),
             error.code().value());
    }
}

void TUserAutostartEntry::Remove() const {
    if (Folder.empty()) {
        return;
    }
    // ENOENT (already gone) and ENOTDIR (a part of the path is not a folder, so no file can be
    // there) both leave nothing to remove and are not failures.
    if (unlink(Path().c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) {
        const int error = errno;  // before the lookup of the text, which may change it
        Fail(TrFormat("Purlox could not stop starting when you log on: the file {0} could not be removed", Path()), error);
    }
}
