/*
 * Gives tests small file helpers and guards that each undo one change when destroyed: a temporary
 * folder removed with everything in it, an environment variable restored or unset, and a lowered
 * file-size limit with SIGXFSZ ignored. TIsolatedXdg combines them by creating one TTempFolder and
 * pointing the three XDG variables at names inside it. Its path helpers name the files the code
 * under test is expected to write there. Members are built in declaration order and destroyed in
 * reverse, so the variables are put back before the folder is deleted.
 */
#pragma once

// Helpers for the tests of the registry store, data protection and stored
// settings: every test gets its own temporary folders for the per-user
// configuration and data and for the system-wide configuration, so no test
// ever touches real ones or another test's.

#include <dirent.h>
#include <ftw.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace registry_test {

// Binary mode keeps bytes such as "\r\n" exactly as stored. The function throws only when the file
// cannot be opened.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Truncates any earlier content. The stream check after the insertion turns a file that could not
// be opened into an exception.
inline void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

// lstat checks the path itself, so a symbolic link whose target is missing still counts as
// existing.
inline bool Exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

// Unlike Exists this follows links. The 07777 mask keeps the permission, setuid, setgid and sticky
// bits and drops the file-type bits, so a regular file with st_mode 0100600 gives 0600.
inline mode_t ModeOf(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        throw std::runtime_error("cannot stat " + path);
    }
    return info.st_mode & 07777;
}

// Not copyable, so exactly one object owns and deletes each folder.
class TTempFolder {
public:
    // mkdtemp replaces the trailing XXXXXX in the buffer itself, which is why the name is a
    // writable array copied into Path afterwards.
    TTempFolder() {
        char name[] = "/tmp/purlox-settings-test-XXXXXX";
        if (mkdtemp(name) == nullptr) {
            throw std::runtime_error("cannot make a temporary folder");
        }
        Path = name;
    }
    // FTW_DEPTH visits a folder's contents before the folder, so remove() deletes each folder only
    // once it is already empty. FTW_PHYS removes links without following them. Errors are ignored,
    // and returning 0 keeps the walk going.
    ~TTempFolder() {
        nftw(
            Path.c_str(),
            [](const char* path, const struct stat*, int, struct FTW*) {
                ::remove(path);
                return 0;
            },
            16, FTW_DEPTH | FTW_PHYS);
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    std::string Path;
};

// Old stays empty when the variable was unset, so the destructor can tell "unset" apart from "set
// to an empty string".
class TScopedEnv {
public:
    TScopedEnv(const char* name, const std::string& value) : Name(name) {
        // The old value is copied before setenv, because the pointer returned by getenv may not
        // stay valid after the variable changes.
        if (const char* old = getenv(name)) {
            Old = old;
        }
        setenv(name, value.c_str(), 1);
    }
    ~TScopedEnv() {
        if (Old) {
            setenv(Name.c_str(), Old->c_str(), 1);
        } else {
            unsetenv(Name.c_str());
        }
    }
    TScopedEnv(const TScopedEnv&) = delete;
    TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
    std::string Name;
    std::optional<std::string> Old;
};

// XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_CONFIG_DIRS in a fresh temporary folder.
class TIsolatedXdg {
public:
    // XDG_CONFIG_DIRS gets two entries separated by a colon, and ConfigDir is the first. Only Temp
    // exists on disk; none of the named folders is created here.
    TIsolatedXdg()
        : ConfigHome(Temp.Path + "/config"),
          DataHome(Temp.Path + "/data"),
          ConfigDir(Temp.Path + "/xdg"),
          ConfigEnv("XDG_CONFIG_HOME", ConfigHome),
          DataEnv("XDG_DATA_HOME", DataHome),
          DirsEnv("XDG_CONFIG_DIRS", ConfigDir + ":" + Temp.Path + "/xdg-second") {}

    // Every helper only builds a path string under these folders. Nothing is created or checked.
    std::string SettingsFolder() const { return ConfigHome + "/purlox"; }
    std::string SettingsFile() const { return SettingsFolder() + "/HKEY_CURRENT_USER.reg"; }
    std::string AutostartFolder() const { return ConfigDir + "/autostart"; }
    std::string EntryFile() const { return AutostartFolder() + "/Vexmar.desktop"; }
    std::string KeyFile() const { return DataHome + "/purlox/protection.key"; }

    TTempFolder Temp;
    std::string ConfigHome;
    std::string DataHome;
    std::string ConfigDir;

private:
    TScopedEnv ConfigEnv;
    TScopedEnv DataEnv;
    TScopedEnv DirsEnv;
};

// Writing past RLIMIT_FSIZE fails with EFBIG for root too; the write of the
// new file then stops half-way.
class TFileSizeLimit {
public:
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of the signal ending
    // the process. Only the soft limit is lowered; the hard limit is copied from Old unchanged.
    explicit TFileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &Old);
        OldHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = Old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores the limit first and the signal handler second, so SIGXFSZ is still ignored while
    // the old limit goes back.
    ~TFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &Old);
        signal(SIGXFSZ, OldHandler);
    }

private:
    rlimit Old{};
    sighandler_t OldHandler;
};

// A folder that cannot be opened gives the same empty list as an empty folder. Names come in
// readdir order, unsorted.
inline std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(dir);
    return names;
}

}  // namespace registry_test
