#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry/RegistryHive.h"
#include "platform/registry/RegistryTree.h"

// A registry root kept in one file in the registry's text export form
// (TRegistryTextFormat), e.g. <folder>/HKEY_CURRENT_USER.reg.
//
// The file is read and parsed once when a key is opened; the reads that
// follow are answered from that tree. Every change (or batch of changes,
// Apply) is one locked read-modify-write: under an exclusive lock on
// <file>.lock the file is read again, changed and replaced as a whole
// (TAtomicFile), so two running copies never lose each other's changes and a
// crash never leaves a torn file; what a writer killed part-way left behind is
// removed by the next one. A file that is a link stays one: the file it points
// to is replaced, in its own folder.
// The folder is created (or narrowed) to mode 0700, the file with mode 0600.
//
// Only a regular file of at most MaxFileSize bytes is read. A file that cannot
// be parsed, is larger, is no regular file (a folder, a pipe, a device), or
// cannot be read raises ERegistryFileDamaged from every operation and is never
// overwritten. A missing file is an empty root. Other failures (the folder or
// the lock cannot be made, the file cannot be written, a change would make the
// file too large) make OpenKey answer false and SetValue and Apply fail.
class TRegistryFileHive : public TRegistryHive {
public:
    TRegistryFileHive(std::string folder, std::string rootName);

    bool OpenKey(const std::string& path, bool create) override;
    std::optional<TRegistryValue> QueryValue(const std::string& path, const std::string& name) override;
    bool SetValue(const std::string& path, const std::string& name, const TRegistryValue& value) override;
    bool DeleteValue(const std::string& path, const std::string& name) override;
    // All the changes in one locked read-modify-write, in one replacement.
    bool Apply(const std::string& path, const std::vector<TRegistryBatch::TChange>& changes) override;

    static constexpr std::size_t MaxFileSize = 1024 * 1024;

private:
    // The stored tree, read now; an empty one when there is no file yet.
    // Throws ERegistryFileDamaged when it cannot be read or understood.
    TRegistryTree Load() const;
    [[noreturn]] void Refuse(const std::string& reason) const;
    const TRegistryTree& Current();
    // Applies a change under the lock and stores the result when the change
    // says something changed. False when the store cannot be written.
    bool Update(const std::function<bool(TRegistryTree&)>& change);

    std::string Folder;
    std::string RootName;
    std::string File;
    // What the file held when last read or written by this handle.
    std::optional<TRegistryTree> Cached;
};
