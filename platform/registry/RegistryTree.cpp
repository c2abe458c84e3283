#include "platform/registry/RegistryTree.h"

#include <algorithm>

#include "platform/core/SysUtils.h"

namespace {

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

std::string TRegistryTree::Folded(const std::string& text) {
    std::string folded = text;
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return folded;
}

bool TRegistryTree::HasKey(const std::string& path) const {
    std::string normal = NormalPath(path);
    return normal.empty() || KeysByFoldedPath.count(Folded(normal)) != 0;
}

void TRegistryTree::CreateKey(const std::string& path) {
    CreateAndGet(path);
}

TRegistryTree::TKey& TRegistryTree::CreateAndGet(const std::string& path) {
    std::string prefix;
    TKey* key = nullptr;
    std::vector<std::string> parts = SplitPath(path);
    if (parts.empty()) {
        // The root itself can hold values too.
        TKey& root = KeysByFoldedPath[std::string()];
        return root;
    }
    for (const std::string& part : parts) {
        prefix += prefix.empty() ? part : "\\" + part;
        auto [it, added] = KeysByFoldedPath.try_emplace(Folded(prefix));
        if (added) {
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
    auto it = KeysByFoldedPath.find(Folded(NormalPath(path)));
    if (it == KeysByFoldedPath.end()) {
        return nullptr;
    }
    for (const TValueEntry& entry : it->second.Values) {
        if (SameText(entry.Name, name)) {
            return &entry.Value;
        }
    }
    return nullptr;
}

void TRegistryTree::SetValue(const std::string& path, const std::string& name, const TRegistryValue& value) {
    TKey& key = CreateAndGet(path);
    for (TValueEntry& entry : key.Values) {
        if (SameText(entry.Name, name)) {
            entry.Value = value;
            return;
        }
    }
    key.Values.push_back({name, value});
}

bool TRegistryTree::DeleteValue(const std::string& path, const std::string& name) {
    auto it = KeysByFoldedPath.find(Folded(NormalPath(path)));
    if (it == KeysByFoldedPath.end()) {
        return false;
    }
    auto& values = it->second.Values;
    auto found = std::find_if(values.begin(), values.end(),
                              [&](const TValueEntry& entry) { return SameText(entry.Name, name); });
    if (found == values.end()) {
        return false;
    }
    values.erase(found);
    return true;
}
