#include "platform/registry/RegistryFileHive.h"

#include <cerrno>
#include <system_error>

#include "platform/files/AtomicFile.h"
#include "platform/files/FileLock.h"
#include "platform/files/XdgDirs.h"
#include "platform/registry/RegistryTextFormat.h"

TRegistryFileHive::TRegistryFileHive(std::string folder, std::string rootName)
    : Folder(std::move(folder)), RootName(std::move(rootName)) {
    File = Folder.empty() ? std::string() : Folder + "/" + RootName + ".reg";
}

std::optional<TRegistryTree> TRegistryFileHive::Load() const {
    if (File.empty()) {
        return std::nullopt;
    }
    std::string text;
    try {
        text = TAtomicFile::Read(File);
    } catch (const std::system_error& error) {
        if (error.code() == std::errc::no_such_file_or_directory) {
            return TRegistryTree();
        }
        return std::nullopt;
    }
    return TRegistryTextFormat::Parse(text, RootName, File);
}

bool TRegistryFileHive::Update(const std::function<bool(TRegistryTree&)>& change) {
    if (File.empty() || !TXdgDirs::MakePath(Folder, 0700)) {
        return false;
    }
    try {
        TFileLock lock(File + ".lock");
        std::optional<TRegistryTree> tree = Load();
        if (!tree) {
            return false;
        }
        if (change(*tree)) {
            TAtomicFile::Replace(File, TRegistryTextFormat::Format(*tree, RootName), 0600);
        }
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

bool TRegistryFileHive::OpenKey(const std::string& path, bool create) {
    std::optional<TRegistryTree> tree = Load();
    if (tree && tree->HasKey(path)) {
        return true;
    }
    if (!create) {
        return false;
    }
    return Update([&](TRegistryTree& current) {
        if (current.HasKey(path)) {
            return false;
        }
        current.CreateKey(path);
        return true;
    });
}

std::optional<TRegistryValue> TRegistryFileHive::QueryValue(const std::string& path, const std::string& name) {
    std::optional<TRegistryTree> tree = Load();
    if (!tree) {
        return std::nullopt;
    }
    const TRegistryValue* value = tree->FindValue(path, name);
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
    return stored && deleted;
}
