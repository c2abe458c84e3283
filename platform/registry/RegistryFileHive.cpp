/*
 * Keeps one registry root in a single text file. Load reads and parses the file, Current holds
 * that tree in Cached for queries, and Update performs each change as lock, reload, edit, format
 * and replace. OpenKey, SetValue, DeleteValue and Apply each hand Update a lambda that edits the
 * tree and reports whether anything changed, so nothing is written when nothing did. A read
 * failure other than a missing file goes through ReasonOf and Refuse and surfaces as
 * ERegistryFileDamaged.
 */
#include "platform/registry/RegistryFileHive.h"

#include <time.h>

#include <cerrno>
#include <system_error>

#include "platform/core/Translation.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/FileLock.h"
#include "platform/files/XdgDirs.h"
#include "platform/registry/RegistryFileDamaged.h"
#include "platform/registry/RegistryTextFormat.h"

namespace {

// Maps a few error codes to readable reasons for Refuse. MaxFileSize / 1024 gives the 1024 KiB
// named in the size message, and any other code falls back to its own system message.
std::string ReasonOf(const std::system_error& error) {
    const std::error_code code = error.code();
    if (code == std::errc::is_a_directory) {
        return Tr("it is a folder, not a file");
    }
    if (code == std::errc::invalid_argument) {
        return Tr("it is not a regular file (it is a pipe, a device or a socket)");
    }
    if (code == std::errc::file_too_large) {
        return TrFormat("it is larger than {0} KiB", TRegistryFileHive::MaxFileSize / 1024);
    }
    if (code == std::errc::permission_denied || code == std::errc::operation_not_permitted) {
        return Tr("Purlox has no permission to read it");
    }
    return code.message();
}

timespec Now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

}  // namespace

TRegistryFileHive::TRegistryFileHive(std::string folder, std::string rootName)
    : Folder(std::move(folder)), RootName(std::move(rootName)) {
    // With no folder, File stays empty, so Load answers an empty tree and Update answers false.
    // Otherwise, for example, a root named R gives <folder>/R.reg.
    File = Folder.empty() ? std::string() : Folder + "/" + RootName + ".reg";
}

void TRegistryFileHive::Refuse(const std::string& reason) const {
    throw ERegistryFileDamaged(
        TrFormat("The registry file '{0}' cannot be read: {1}. The file has been left unchanged.", File, reason));
}

TRegistryTree TRegistryFileHive::Load() const {
    if (File.empty()) {
        return {};
    }
    TXdgDirs::TightenFolder(Folder);
    std::string text;
    try {
        text = TAtomicFile::ReadRegular(File, MaxFileSize);
    } catch (const std::system_error& error) {
        // A missing folder, or a file where the folder belongs: there is no store yet.
        if (error.code() == std::errc::no_such_file_or_directory || error.code() == std::errc::not_a_directory) {
            return {};
        }
        // Refuse always throws, so text is never parsed after a failed read.
        Refuse(ReasonOf(error));
    }
    return TRegistryTextFormat::Parse(text, RootName, File);
}

const TRegistryTree& TRegistryFileHive::Current() {
    if (!Cached) {
        Cached = Load();
    }
    return *Cached;
}

bool TRegistryFileHive::Update(const std::function<bool(TRegistryTree&)>& change) {
    if (File.empty() || !TXdgDirs::MakePrivateFolder(Folder)) {
        return false;
    }
    try {
        TFileLock lock(File + ".lock");
        // This time is taken only once the lock is held, and it is handed to RemoveLeftovers
        // before the replacement.
        const timespec locked = Now();
        // The file is read again under the lock, so changes another process stored since this
        // handle last read it are kept. A damaged file is reported by Load here, before anything
        // is written.
        TRegistryTree tree = Load();
        // Until the change is stored, nothing of this handle's view can be trusted.
        Cached.reset();
        // When the change returns false, the file is left untouched, yet Update still answers true
        // and caches the freshly loaded tree.
        if (change(tree)) {
            std::string text = TRegistryTextFormat::Format(tree, RootName);
            // A file this handle could not read back must never be written.
            if (text.size() > MaxFileSize) {
                // Cached is still empty at this point, so the next query reloads the file instead
                // of using the edit that was never stored.
                return false;
            }
            const std::string target = TAtomicFile::FinalTarget(File);
            TAtomicFile::RemoveLeftovers(target, locked);
            TAtomicFile::Replace(target, text, 0600);
        }
        Cached = std::move(tree);
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

bool TRegistryFileHive::OpenKey(const std::string& path, bool create) {
    // This always reloads, so opening a key also refreshes what later queries see.
    Cached = Load();
    if (Cached->HasKey(path)) {
        return true;
    }
    if (!create) {
        return false;
    }
    return Update([&](TRegistryTree& current) {
        // Another process may have created the key between the check above and taking the lock; in
        // that case nothing is written.
        if (current.HasKey(path)) {
            return false;
        }
        current.CreateKey(path);
        return true;
    });
}

std::optional<TRegistryValue> TRegistryFileHive::QueryValue(const std::string& path, const std::string& name) {
    const TRegistryValue* value = Current().FindValue(path, name);
    return value == nullptr ? std::nullopt : std::optional<TRegistryValue>(*value);
}

bool TRegistryFileHive::SetValue(const std::string& path, const std::string& name, const TRegistryValue& value) {
    return Update([&](TRegistryTree& current) {
        current.SetValue(path, name, value);
        return true;
    });
}

bool TRegistryFileHive::DeleteValue(const std::string& path, const std::string& name) {
    bool deleted = false;
    bool stored = Update([&](TRegistryTree& current) {
        deleted = current.DeleteValue(path, name);
        return deleted;
    });
    // A missing value makes the lambda report no change, so nothing is written and the answer is
    // false even though Update succeeded.
    return stored && deleted;
}

bool TRegistryFileHive::Apply(const std::string& path, const std::vector<TRegistryBatch::TChange>& changes) {
    return Update([&](TRegistryTree& current) {
        // A batch that only deletes values already gone from an existing key leaves changed false
        // and writes nothing; any set forces a write.
        bool changed = !current.HasKey(path);
        current.CreateKey(path);
        for (const TRegistryBatch::TChange& change : changes) {
            if (change.Value) {
                current.SetValue(path, change.Name, *change.Value);
                changed = true;
            } else {
                changed = current.DeleteValue(path, change.Name) || changed;
            }
        }
        return changed;
    });
}
