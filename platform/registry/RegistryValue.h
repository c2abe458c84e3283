#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The registry's value types, numbered as the registry numbers them, and a
// value as the store keeps it: its type and its bytes exactly as written.
using TRegDataType = std::uint32_t;

inline constexpr TRegDataType REG_NONE = 0;
inline constexpr TRegDataType REG_SZ = 1;
inline constexpr TRegDataType REG_EXPAND_SZ = 2;
inline constexpr TRegDataType REG_BINARY = 3;
inline constexpr TRegDataType REG_DWORD = 4;
inline constexpr TRegDataType REG_QWORD = 11;

struct TRegistryValue {
    TRegDataType Type = REG_NONE;
    std::vector<std::uint8_t> Data;

    bool operator==(const TRegistryValue&) const = default;
};
