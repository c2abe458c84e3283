#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/registry/RegistryValue.h"

// The keys of one registry root and their values, in memory. Key and value
// names compare without regard to ASCII case, as the registry's do, and keep
// the case they were first given. A key path is relative to the root, its
// parts separated by backslashes; empty parts (a leading backslash, doubled
// backslashes) are ignored. Values keep the order in which they were added.
// Creating a key also creates every missing key above it. Nothing throws
// except on memory exhaustion.
//
// A file a person edited carries comments and blank lines; the tree keeps them
// (as the lines they were, without line ends) next to what they stood before,
// so that a save writes them back where they were.
class TRegistryTree {
public:
    struct TValueEntry {
        std::string Name;
        TRegistryValue Value;
        // The comment and blank lines just above the value.
        std::vector<std::string> LeadingLines;
        // A comment after the value on its own line, with the blanks before it ("  ; note"), or empty.
        std::string Comment;
    };

    class TKey {
    public:
        std::string Path;
        // The lines just above the key's [line]: one blank line for a key made here.
        std::vector<std::string> LeadingLines{std::string()};
        // The comment and blank lines after the key's last value.
        std::vector<std::string> TrailingLines;

        const std::vector<TValueEntry>& Values() const { return Entries; }

    private:
        friend class TRegistryTree;
        std::vector<TValueEntry> Entries;
        // Folded name -> place in Entries, so that adding a value never searches the key.
        std::unordered_map<std::string, std::size_t> PlaceByFoldedName;
    };

    bool HasKey(const std::string& path) const;
    // The key, made (with every missing key above it) when missing.
    TKey& CreateKey(const std::string& path);
    const TRegistryValue* FindValue(const std::string& path, const std::string& name) const;
    // Creates the key when missing; replaces a value of the same name whatever its type.
    void SetValue(const std::string& path, const std::string& name, const TRegistryValue& value);
    // The same in a key already at hand; the value's entry, to attach lines to.
    static TValueEntry& SetValue(TKey& key, const std::string& name, const TRegistryValue& value);
    // True when the value was there. Its comment goes with it; the lines above
    // it stay, above the next value or at the end of the key.
    bool DeleteValue(const std::string& path, const std::string& name);

    // The keys in tree order: every key comes before the keys below it.
    const std::map<std::string, TKey>& Keys() const { return KeysByFoldedPath; }

    // The lines of a hand-edited file before its REGEDIT4 line.
    std::vector<std::string> PreambleLines;
    // The comment and blank lines at the end of the file, after every key.
    std::vector<std::string> FinalLines;

    // The path in its normal form: parts joined by single backslashes.
    static std::string NormalPath(const std::string& path);

    // Same keys, values, order and lines.
    bool operator==(const TRegistryTree& other) const;

private:
    static std::string Folded(const std::string& text);
    const TKey* FindKey(const std::string& path) const;

    std::map<std::string, TKey> KeysByFoldedPath;
};
