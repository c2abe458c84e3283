#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry/RegistryValue.h"

// Changes to the values of one key, collected here and stored together by
// TRegistry::Commit: under one lock and, in a store file, in one replacement
// of it, so that a reader, a crash or a failure (a full disk) sees either all
// of them or none. Collecting touches nothing; the changes are applied in the
// order they were made.
class TRegistryBatch {
public:
    // One value to write, or (without a value) to delete.
    struct TChange {
        std::string Name;
        std::optional<TRegistryValue> Value;
    };

    // The key is named as for TRegistry::OpenKey. The commit creates it, with
    // every missing key above it, when it is missing.
    explicit TRegistryBatch(std::string key);

    void WriteInteger(const std::string& name, std::int32_t value);
    void WriteBool(const std::string& name, bool value);
    void WriteString(const std::string& name, const std::string& value);
    void WriteBinaryData(const std::string& name, const std::vector<std::uint8_t>& data);
    void WriteData(const std::string& name, const TRegistryValue& value);
    // A value that is not there when the batch is committed is no failure.
    void DeleteValue(const std::string& name);

    const std::string& Key() const { return KeyName; }
    const std::vector<TChange>& Changes() const { return Entries; }

private:
    std::string KeyName;
    std::vector<TChange> Entries;
};
