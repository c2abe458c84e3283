/*
 * Records value writes and deletions for one key, in call order, as TChange entries without
 * touching any store. The typed writers all end in WriteData, and DeleteValue records a change
 * that has no value.
 */
#include "platform/registry/RegistryBatch.h"

#include <utility>

TRegistryBatch::TRegistryBatch(std::string key) : KeyName(std::move(key)) {}

void TRegistryBatch::WriteData(const std::string& name, const TRegistryValue& value) {
    Entries.push_back({name, value});
}

void TRegistryBatch::WriteInteger(const std::string& name, std::int32_t value) {
    WriteData(name, TRegistryValue::Dword(value));
}

// true is stored as the dword 1 and false as 0.
void TRegistryBatch::WriteBool(const std::string& name, bool value) {
    WriteInteger(name, value ? 1 : 0);
}

void TRegistryBatch::WriteString(const std::string& name, const std::string& value) {
    WriteData(name, TRegistryValue::Text(value));
}

void TRegistryBatch::WriteBinaryData(const std::string& name, const std::vector<std::uint8_t>& data) {
    WriteData(name, {REG_BINARY, data});
}

void TRegistryBatch::DeleteValue(const std::string& name) {
    Entries.push_back({name, std::nullopt});
}
