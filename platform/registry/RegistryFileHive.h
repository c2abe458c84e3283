#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/registry/RegistryHive.h"
#include "platform/registry/RegistryTree.h"

// A registry root kept in one file in the registry's text export form
// (TRegistryTextFormat), e.g. <folder>/HKEY_CURRENT_USER.reg. Every change is
// one locked read-modify-write: under an exclusive lock on
// <file>.lock the file is read again, changed and replaced as a whole
// (TAtomicFile), so two running copies never lose each other's changes and a
// crash never leaves a torn file. The folder is created with mode 0700, the
// file with mode 0600.
//
// A file that cannot be parsed raises ERegistryFileDamaged from every
// operation and is never overwritten. Other failures (folder or file not
// readable or writable) make OpenKey answer false and SetValue fail.
class TRegistryFileHive : public TRegistryHive {
public:
    TRegistryFileHive(std::string folder, std::string rootName);

    bool OpenKey(const std::string& path, bool create) override;
    std::optional<TRegistryValue> QueryValue(const std::string& path, const std::string& name) override;
    bool SetValue(const std::string& path, const std::string& name, const TRegistryValue& value) override;
    bool DeleteValue(const std::string& path, const std::string& name) override;

private:
    // The stored tree; an empty one when there is no file yet, nothing when
    // the file cannot be read.
    std::optional<TRegistryTree> Load() const;
    // Applies a change under the lock and stores the result when the change
    // says something changed. False when the store cannot be written.
    bool Update(const std::function<bool(TRegistryTree&)>& change);

    std::string Folder;
    std::string RootName;
    std::string File;
};
