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

    // A REG_DWORD: four bytes, least significant first.
    static TRegistryValue Dword(std::int32_t number) {
        auto bits = static_cast<std::uint32_t>(number);
        return {REG_DWORD,
                {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                 static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)}};
    }

    // A REG_SZ: the text's bytes and the zero that ends them.
    static TRegistryValue Text(const std::string& text) {
        TRegistryValue value{REG_SZ, std::vector<std::uint8_t>(text.begin(), text.end())};
        value.Data.push_back(0);
        return value;
    }

    bool operator==(const TRegistryValue&) const = default;
};
