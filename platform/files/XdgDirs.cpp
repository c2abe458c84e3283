/*
 * Resolves the XDG base folders from the environment, falling back on the home folder, which comes
 * from HOME or else the user database. It also creates folders along a path. The lookups answer an
 * empty string when nothing absolute is found. MakePrivateFolder composes MakePath with
 * TightenFolder.
 */
#include "platform/files/XdgDirs.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace {

bool IsDirectory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string TXdgDirs::AbsoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') {
        return {};
    }
    return value;
}

std::string TXdgDirs::Home() {
    std::string home = AbsoluteVariable("HOME");
    if (!home.empty()) {
        return home;
    }
    // A fixed buffer: when the entry does not fit, getpwuid_r fails and the home folder counts as
    // unknown.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    return {};
}

std::string TXdgDirs::VariableOrUnderHome(const char* name, const char* underHome) {
    std::string dir = AbsoluteVariable(name);
    if (!dir.empty()) {
        return dir;
    }
    std::string home = Home();
    return home.empty() ? std::string() : home + underHome;
}

std::string TXdgDirs::ConfigHome() {
    return VariableOrUnderHome("XDG_CONFIG_HOME", "/.config");
}

std::string TXdgDirs::DataHome() {
    return VariableOrUnderHome("XDG_DATA_HOME", "/.local/share");
}

std::string TXdgDirs::StateHome() {
    return VariableOrUnderHome("XDG_STATE_HOME", "/.local/state");
}

std::string TXdgDirs::RuntimeDir() {
    return AbsoluteVariable("XDG_RUNTIME_DIR");
}

std::string TXdgDirs::FirstConfigDir() {
    const char* value = std::getenv("XDG_CONFIG_DIRS");
    std::string list = value == nullptr ? std::string() : std::string(value);
    std::size_t start = 0;
    // The <= lets the last entry be looked at, including an empty one after a trailing ':'. An
    // unset variable gives one empty entry and so /etc/xdg. For relative:/etc/x the answer is
    // /etc/x.
    while (start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos) {
            end = list.size();
        }
        std::string entry = list.substr(start, end - start);
        if (!entry.empty() && entry[0] == '/') {
            return entry;
        }
        start = end + 1;
    }
    return "/etc/xdg";
}

bool TXdgDirs::MakePath(const std::string& path, mode_t mode) {
    if (path.empty() || path[0] != '/') {
        return false;
    }
    std::size_t pos = 1;
    while (pos <= path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string::npos) {
            end = path.size();
        }
        std::string prefix = path.substr(0, end);
        // end > pos skips empty parts: for /a//b the prefixes tried are /a and /a//b.
        if (end > pos && !IsDirectory(prefix)) {
            if (mkdir(prefix.c_str(), mode) == 0) {
                // The umask must not widen or narrow what was asked for.
                chmod(prefix.c_str(), mode);
            } else if (errno != EEXIST || !IsDirectory(prefix)) {
                return false;
            }
        }
        pos = end + 1;
    }
    return IsDirectory(path);
}

void TXdgDirs::TightenFolder(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
        (info.st_mode & 07077) != 0) {
        chmod(path.c_str(), 0700);
    }
}

bool TXdgDirs::MakePrivateFolder(const std::string& path) {
    if (!MakePath(path, 0700)) {
        return false;
    }
    TightenFolder(path);
    return true;
}
