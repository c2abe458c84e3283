/*
 * Maps a Windows-style registry handle onto a hive chosen by root: the per-user store file, or the
 * autostart folder for LocalMachine. The handle's only state is CurrentPath, the normal-form path
 * of the open key. Reads and single writes go to the hive under that path, while Commit resolves
 * its own path and leaves CurrentPath alone. Names and paths holding a line break or a zero byte
 * are rejected before the hive sees them, and failures become ERegistryException messages that
 * quote the name.
 */
#include "platform/registry/Registry.h"

#include "platform/files/XdgDirs.h"
#include "platform/registry/RegistryAutostartHive.h"
#include "platform/registry/RegistryFileHive.h"
#include "platform/registry/RegistryTree.h"

namespace {

std::string Quoted(const std::string& name) {
    return "'" + name + "'";
}

[[noreturn]] void FailedToGet(const std::string& name) {
    throw ERegistryException("Failed to get data for " + Quoted(name));
}

[[noreturn]] void InvalidType(const std::string& name) {
    throw ERegistryException("Invalid data type for " + Quoted(name));
}

[[noreturn]] void FailedToSet(const std::string& name) {
    throw ERegistryException("Failed to set data for " + Quoted(name));
}

// Names and key paths go into a line-based store file.
bool HasLineBreakOrZero(const std::string& text) {
    // The search set is built with an explicit length of 3, because the literal alone would stop
    // at its zero byte and zeros would go unfound.
    return text.find_first_of(std::string("\n\r\0", 3)) != std::string::npos;
}

// Every name of a batch, for the message of its failure: 'a', 'b'.
std::string QuotedNames(const TRegistryBatch& batch) {
    std::string names;
    for (const TRegistryBatch::TChange& change : batch.Changes()) {
        // Names a and b give "'a', 'b'"; an empty batch gives the empty text.
        names += (names.empty() ? "" : ", ") + Quoted(change.Name);
    }
    return names;
}

}  // namespace

std::unique_ptr<TRegistryHive> TRegistry::MakeHive(TRegRoot root) {
    if (root == TRegRoot::LocalMachine) {
        return std::make_unique<TRegistryAutostartHive>(TXdgDirs::FirstConfigDir() + "/autostart");
    }
    std::string home = TXdgDirs::ConfigHome();
    // With no config home the hive gets an empty folder rather than "/purlox" at the root.
    return std::make_unique<TRegistryFileHive>(home.empty() ? std::string() : home + "/purlox", "HKEY_CURRENT_USER");
}

TRegistry::TRegistry(TRegRoot root) : Hive(MakeHive(root)) {}

TRegistry::~TRegistry() {
    CloseKey();
}

std::string TRegistry::FullPath(const std::string& key) const {
    // A relative key is joined to the open one before normalizing: with Software\A open, "B"
    // normalizes Software\A\B, while "\B" ignores the open key.
    if (CurrentPath && (key.empty() || key[0] != '\\')) {
        return TRegistryTree::NormalPath(*CurrentPath + "\\" + key);
    }
    return TRegistryTree::NormalPath(key);
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
    // The path is resolved before CloseKey, because a relative key depends on the key still open.
    const std::string path = FullPath(key);
    CloseKey();
    // After any failure here no key is open, since CloseKey has already run.
    if (HasLineBreakOrZero(path) || !Hive->OpenKey(path, canCreate)) {
        return false;
    }
    CurrentPath = path;
    return true;
}

void TRegistry::CloseKey() {
    CurrentPath.reset();
}

std::optional<TRegistryValue> TRegistry::Query(const std::string& name) {
    // With no open key every read sees no value, so ValueExists answers false and the reads fail.
    if (!CurrentPath) {
        return std::nullopt;
    }
    return Hive->QueryValue(*CurrentPath, name);
}

bool TRegistry::ValueExists(const std::string& name) {
    return Query(name).has_value();
}

std::int32_t TRegistry::ReadInteger(const std::string& name) {
    std::optional<TRegistryValue> value = Query(name);
    // The value is read into a four-byte buffer: a longer one does not fit.
    if (!value || value->Data.size() > 4) {
        FailedToGet(name);
    }
    if (value->Type != REG_DWORD) {
        InvalidType(name);
    }
    std::uint32_t number = 0;
    // Bytes are little-endian and shorter data is zero-extended: bytes 01 02 give 0x0201 = 513.
    for (std::size_t i = 0; i < value->Data.size(); ++i) {
        number |= static_cast<std::uint32_t>(value->Data[i]) << (8 * i);
    }
    // Four 0xFF bytes give -1.
    return static_cast<std::int32_t>(number);
}

bool TRegistry::ReadBool(const std::string& name) {
    return ReadInteger(name) != 0;
}

std::string TRegistry::ReadString(const std::string& name) {
    std::optional<TRegistryValue> value = Query(name);
    // Empty data returns before the type check, so a valueless REG_BINARY also reads as the empty
    // text.
    if (!value || value->Data.empty()) {
        return {};
    }
    if (value->Type != REG_SZ && value->Type != REG_EXPAND_SZ) {
        InvalidType(name);
    }
    std::string text;
    for (std::uint8_t byte : value->Data) {
        if (byte == 0) {
            break;
        }
        text += static_cast<char>(byte);
    }
    return text;
}

TRegistryValue TRegistry::ReadData(const std::string& name) {
    std::optional<TRegistryValue> value = Query(name);
    if (!value) {
        FailedToGet(name);
    }
    return *value;
}

void TRegistry::WriteData(const std::string& name, const TRegistryValue& value) {
    if (!CurrentPath || HasLineBreakOrZero(name) || !Hive->SetValue(*CurrentPath, name, value)) {
        FailedToSet(name);
    }
}

void TRegistry::WriteInteger(const std::string& name, std::int32_t value) {
    WriteData(name, TRegistryValue::Dword(value));
}

void TRegistry::WriteBool(const std::string& name, bool value) {
    WriteInteger(name, value ? 1 : 0);
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
    WriteData(name, TRegistryValue::Text(value));
}

void TRegistry::WriteBinaryData(const std::string& name, const std::vector<std::uint8_t>& data) {
    // The bytes are stored as given, under REG_BINARY.
    WriteData(name, {REG_BINARY, data});
}

bool TRegistry::DeleteValue(const std::string& name) {
    if (!CurrentPath) {
        return false;
    }
    return Hive->DeleteValue(*CurrentPath, name);
}

void TRegistry::Commit(const TRegistryBatch& batch) {
    const std::string path = FullPath(batch.Key());
    // Every name is checked before the hive is called, so one bad name means nothing of the batch
    // is stored.
    for (const TRegistryBatch::TChange& change : batch.Changes()) {
        if (HasLineBreakOrZero(change.Name)) {
            FailedToSet(change.Name);
        }
    }
    // A hive failure names the whole batch, since it is not known which change failed.
    if (HasLineBreakOrZero(path) || !Hive->Apply(path, batch.Changes())) {
        throw ERegistryException("Failed to set data for " + QuotedNames(batch));
    }
}
