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
    return text.find_first_of(std::string("\n\r\0", 3)) != std::string::npos;
}

std::vector<std::uint8_t> TextBytes(const std::string& text) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

}  // namespace

std::unique_ptr<TRegistryHive> TRegistry::MakeHive(TRegRoot root) {
    if (root == TRegRoot::LocalMachine) {
        return std::make_unique<TRegistryAutostartHive>(TXdgDirs::FirstConfigDir() + "/autostart");
    }
    std::string home = TXdgDirs::ConfigHome();
    return std::make_unique<TRegistryFileHive>(home.empty() ? std::string() : home + "/purlox", "HKEY_CURRENT_USER");
}

TRegistry::TRegistry(TRegRoot root) : Hive(MakeHive(root)) {}

TRegistry::~TRegistry() {
    CloseKey();
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
    std::string path = key;
    if (CurrentPath && (key.empty() || key[0] != '\\')) {
        path = *CurrentPath + "\\" + key;
    }
    CloseKey();
    path = TRegistryTree::NormalPath(path);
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
    for (std::size_t i = 0; i < value->Data.size(); ++i) {
        number |= static_cast<std::uint32_t>(value->Data[i]) << (8 * i);
    }
    return static_cast<std::int32_t>(number);
}

bool TRegistry::ReadBool(const std::string& name) {
    return ReadInteger(name) != 0;
}

std::string TRegistry::ReadString(const std::string& name) {
    std::optional<TRegistryValue> value = Query(name);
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
    auto number = static_cast<std::uint32_t>(value);
    WriteData(name, {REG_DWORD,
                     {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
                      static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 24)}});
}

void TRegistry::WriteBool(const std::string& name, bool value) {
    WriteInteger(name, value ? 1 : 0);
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
    WriteData(name, {REG_SZ, TextBytes(value)});
}

void TRegistry::WriteBinaryData(const std::string& name, const std::vector<std::uint8_t>& data) {
    WriteData(name, {REG_BINARY, data});
}

bool TRegistry::DeleteValue(const std::string& name) {
    if (!CurrentPath) {
        return false;
    }
    return Hive->DeleteValue(*CurrentPath, name);
}
