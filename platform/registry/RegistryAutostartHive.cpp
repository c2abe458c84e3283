/*
 * Maps the Run key onto desktop entry files in Folder. EntryFile turns a value name into its file,
 * and QueryValue reads that file and extracts the program through TAutostartDesktopEntry. SetValue
 * formats a fresh entry and replaces the file through TAtomicFile, and DeleteValue unlinks it.
 * Each call first checks the path with IsRunKey and the name with IsPlainFileName, and refuses any
 * other path or name. Apply opens the folder, creating it when missing, and then works one file at
 * a time.
 */
#include "platform/registry/RegistryAutostartHive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/core/SysUtils.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/AutostartDesktopEntry.h"
#include "platform/files/XdgDirs.h"
#include "platform/registry/RegistryTree.h"

namespace {

// stat must succeed and report a directory, and faccessat with AT_EACCESS must grant write and
// search rights to the effective user; both rights are needed to create, replace and unlink files
// in it.
bool IsWritableFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

}  // namespace

TRegistryAutostartHive::TRegistryAutostartHive(std::string folder) : Folder(std::move(folder)) {}

bool TRegistryAutostartHive::IsRunKey(const std::string& path) {
    return SameText(TRegistryTree::NormalPath(path), RunKey);
}

// EntryFile pastes the name into a path, so a slash would leave Folder. A leading dot also rules
// out ".", ".." and hidden files, and NUL, CR and LF are refused as well.
bool TRegistryAutostartHive::IsPlainFileName(const std::string& name) {
    if (name.empty() || name[0] == '.') {
        return false;
    }
    for (char c : name) {
        if (c == '/' || c == '\0' || c == '\n' || c == '\r') {
            return false;
        }
    }
    return true;
}

std::string TRegistryAutostartHive::EntryFile(const std::string& name) const {
    return Folder + "/" + name + ".desktop";
}

bool TRegistryAutostartHive::OpenKey(const std::string& path, bool create) {
    if (Folder.empty() || !IsRunKey(path)) {
        return false;
    }
    // Without create, a missing folder simply fails the writability check below.
    if (create && !TXdgDirs::MakePath(Folder, 0755)) {
        return false;
    }
    return IsWritableFolder(Folder);
}

std::optional<TRegistryValue> TRegistryAutostartHive::QueryValue(const std::string& path, const std::string& name) {
    if (!IsRunKey(path) || !IsPlainFileName(name)) {
        return std::nullopt;
    }
    std::string content;
    try {
        content = TAtomicFile::Read(EntryFile(name));
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    std::optional<std::string> program = TAutostartDesktopEntry::ProgramPath(content);
    if (!program) {
        // Not an entry this store understands: it exists, but holds no text.
        return TRegistryValue{REG_NONE, std::vector<std::uint8_t>(content.begin(), content.end())};
    }
    TRegistryValue value{REG_SZ, std::vector<std::uint8_t>(program->begin(), program->end())};
    // The text gets one terminating zero, as a REG_SZ read from the text store does: "/bin/x"
    // gives 7 bytes.
    value.Data.push_back(0);
    return value;
}

bool TRegistryAutostartHive::SetValue(const std::string& path, const std::string& name, const TRegistryValue& value) {
    if (!IsRunKey(path) || !IsPlainFileName(name) || (value.Type != REG_SZ && value.Type != REG_EXPAND_SZ)) {
        return false;
    }
    std::string program;
    // The program text stops at the first zero byte, so "abc\0" and "abc\0xyz" both store abc.
    for (std::uint8_t byte : value.Data) {
        if (byte == 0) {
            break;
        }
        program += static_cast<char>(byte);
    }
    try {
        TAtomicFile::Replace(EntryFile(name), TAutostartDesktopEntry::Format(program), 0644);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

bool TRegistryAutostartHive::DeleteValue(const std::string& path, const std::string& name) {
    if (!IsRunKey(path) || !IsPlainFileName(name)) {
        return false;
    }
    return unlink(EntryFile(name).c_str()) == 0;
}

// Every value is a file of its own here, so the changes are stored one after
// the other; a failure stops them at the value that failed.
bool TRegistryAutostartHive::Apply(const std::string& path, const std::vector<TRegistryBatch::TChange>& changes) {
    if (!OpenKey(path, true)) {
        return false;
    }
    // Deleting a file that is missing is no failure: unlink's ENOENT is let through. The
    // IsPlainFileName test comes first so that errno is trusted only when it came from unlink, not
    // from a refusal before it.
    for (const TRegistryBatch::TChange& change : changes) {
        if (change.Value) {
            if (!SetValue(path, change.Name, *change.Value)) {
                return false;
            }
        } else if (!DeleteValue(path, change.Name) && (!IsPlainFileName(change.Name) || errno != ENOENT)) {
            return false;
        }
    }
    return true;
}
