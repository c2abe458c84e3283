#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/registry/RegistryValue.h"

// The keys of one registry root and their values, in memory. Key and value
// names compare without regard to ASCII case, as the registry's do, and keep
// the case they were first given. A key path is relative to the root, its
// parts separated by backslashes; empty parts (a leading backslash, doubled
// backslashes) are ignored. Values keep the order in which they were added.
// Creating a key also creates every missing key above it. Nothing throws
// except on memory exhaustion.
class TRegistryTree {
public:
    struct TValueEntry {
        std::string Name;
        TRegistryValue Value;
    };
    struct TKey {
        std::string Path;
        std::vector<TValueEntry> Values;
    };

    bool HasKey(const std::string& path) const;
    void CreateKey(const std::string& path);
    const TRegistryValue* FindValue(const std::string& path, const std::string& name) const;
    // Creates the key when missing; replaces a value of the same name whatever its type.
    void SetValue(const std::string& path, const std::string& name, const TRegistryValue& value);
    // True when the value was there.
    bool DeleteValue(const std::string& path, const std::string& name);

    // The keys in tree order: every key comes before the keys below it.
    const std::map<std::string, TKey>& Keys() const { return KeysByFoldedPath; }

    // The path in its normal form: parts joined by single backslashes.
    static std::string NormalPath(const std::string& path);

private:
    static std::string Folded(const std::string& text);
    TKey& CreateAndGet(const std::string& path);

    std::map<std::string, TKey> KeysByFoldedPath;
};
