/*
 * Implements the in-memory registry tree: keys live in an ordered map under their case-folded,
 * normalised path, and each key holds its values in a vector with a folded-name index into it.
 * SplitPath underlies both NormalPath and CreateKey, and every lookup folds the normalised path
 * before searching the map. Deleting a value hands the comment lines above it to whatever follows,
 * and equality walks both sorted maps side by side.
 */
#include "platform/registry/RegistryTree.h"

#include <algorithm>

#include "platform/core/SysUtils.h"

namespace {

// Empty parts are dropped, so "\a\\b\" gives {"a", "b"} and an empty path gives no parts. The loop
// runs once past the last backslash so that the final part is taken too.
std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        if (end > start) {
            parts.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

// The name is compared as stored, so two entries whose names differ only in case are unequal.
bool SameEntry(const TRegistryTree::TValueEntry& a, const TRegistryTree::TValueEntry& b) {
    return a.Name == b.Name && a.Value == b.Value && a.LeadingLines == b.LeadingLines && a.Comment == b.Comment;
}

// Keys compare by their stored Path (case included), their lines and their values in order. The
// folded-name index is not compared, since it follows from the entries.
bool SameKey(const TRegistryTree::TKey& a, const TRegistryTree::TKey& b) {
    return a.Path == b.Path && a.LeadingLines == b.LeadingLines && a.TrailingLines == b.TrailingLines &&
           std::equal(a.Values().begin(), a.Values().end(), b.Values().begin(), b.Values().end(), SameEntry);
}

}  // namespace

std::string TRegistryTree::NormalPath(const std::string& path) {
    std::string normal;
    for (const std::string& part : SplitPath(path)) {
        if (!normal.empty()) {
            normal += '\\';
        }
        normal += part;
    }
    return normal;
}

// Only ASCII A-Z are lowered. Other bytes, including those of UTF-8 text, stay as they are, so
// names that differ there are different names.
std::string TRegistryTree::Folded(const std::string& text) {
    std::string folded = text;
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return folded;
}

const TRegistryTree::TKey* TRegistryTree::FindKey(const std::string& path) const {
    auto it = KeysByFoldedPath.find(Folded(NormalPath(path)));
    return it == KeysByFoldedPath.end() ? nullptr : &it->second;
}

bool TRegistryTree::HasKey(const std::string& path) const {
    // The root (an empty or all-backslash path) always counts as present, even before it holds a
    // value.
    return NormalPath(path).empty() || FindKey(path) != nullptr;
}

TRegistryTree::TKey& TRegistryTree::CreateKey(const std::string& path) {
    std::vector<std::string> parts = SplitPath(path);
    if (parts.empty()) {
        // The root itself can hold values too.
        return KeysByFoldedPath[std::string()];
    }
    std::string prefix;
    TKey* key = nullptr;
    for (const std::string& part : parts) {
        prefix += prefix.empty() ? part : "\\" + part;
        // Each prefix is made in turn, so "A\B\C" makes A, A\B and A\B\C when they are missing.
        // Map nodes do not move, so the returned reference stays valid as other keys are added.
        auto [it, added] = KeysByFoldedPath.try_emplace(Folded(prefix));
        if (added) {
            // A new key takes the prefix as typed. When an existing key is met, the prefix
            // continues from that key's stored Path, so creating "SOFTWARE\x" under an existing
            // "Software" gives "Software\x".
            it->second.Path = prefix;
        } else {
            // Keep the case the existing key already has.
            prefix = it->second.Path;
        }
        key = &it->second;
    }
    return *key;
}

const TRegistryValue* TRegistryTree::FindValue(const std::string& path, const std::string& name) const {
    const TKey* key = FindKey(path);
    if (key == nullptr) {
        return nullptr;
    }
    auto place = key->PlaceByFoldedName.find(Folded(name));
    // The pointer points into the key's vector, so adding a later value to the same key may move
    // it.
    return place == key->PlaceByFoldedName.end() ? nullptr : &key->Entries[place->second].Value;
}

void TRegistryTree::SetValue(const std::string& path, const std::string& name, const TRegistryValue& value) {
    SetValue(CreateKey(path), name, value);
}

TRegistryTree::TValueEntry& TRegistryTree::SetValue(TKey& key, const std::string& name, const TRegistryValue& value) {
    // A new entry's place is its index-to-be, the current size, which the push_back below then
    // fills. For a name already there, only the value is replaced; the stored name's case, its
    // lines and its comment stay.
    auto [place, added] = key.PlaceByFoldedName.try_emplace(Folded(name), key.Entries.size());
    if (!added) {
        TValueEntry& entry = key.Entries[place->second];
        entry.Value = value;
        return entry;
    }
    key.Entries.push_back({name, value, {}, {}});
    return key.Entries.back();
}

bool TRegistryTree::DeleteValue(const std::string& path, const std::string& name) {
    auto it = KeysByFoldedPath.find(Folded(NormalPath(path)));
    if (it == KeysByFoldedPath.end()) {
        return false;
    }
    TKey& key = it->second;
    auto place = key.PlaceByFoldedName.find(Folded(name));
    if (place == key.PlaceByFoldedName.end()) {
        return false;
    }
    const std::size_t index = place->second;
    // Example: with values A, B and C, deleting B moves B's leading lines in front of C's, and C's
    // place drops from 2 to 1. Deleting C instead puts its lines at the start of the key's
    // trailing lines.
    std::vector<std::string> lines = std::move(key.Entries[index].LeadingLines);
    std::vector<std::string>& keeper =
        index + 1 < key.Entries.size() ? key.Entries[index + 1].LeadingLines : key.TrailingLines;
    keeper.insert(keeper.begin(), lines.begin(), lines.end());
    key.Entries.erase(key.Entries.begin() + static_cast<std::ptrdiff_t>(index));
    key.PlaceByFoldedName.erase(place);
    // Deleting is rare (one value per save at most): renumbering the rest is cheap enough.
    for (auto& [folded, other] : key.PlaceByFoldedName) {
        if (other > index) {
            --other;
        }
    }
    return true;
}

bool TRegistryTree::operator==(const TRegistryTree& other) const {
    // Both maps are sorted by folded path, so once their sizes match the keys can be compared
    // pairwise in order.
    if (PreambleLines != other.PreambleLines || FinalLines != other.FinalLines ||
        KeysByFoldedPath.size() != other.KeysByFoldedPath.size()) {
        return false;
    }
    return std::equal(KeysByFoldedPath.begin(), KeysByFoldedPath.end(), other.KeysByFoldedPath.begin(),
                      [](const auto& a, const auto& b) { return a.first == b.first && SameKey(a.second, b.second); });
}
